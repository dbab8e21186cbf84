/*
 * Drives the FPGA controller over a simulated board and checks its start-up, identity and
 * maintenance paths. It reads register values, recorded writes, log text and power-on test
 * results. Each fixture-built controller reads its registers, option text and run-time keys from
 * the BoardFiles given to build(), so a test seeds the hardware state before construction.
 * boardInit runs the full set-up only while INIT_MARK reads zero and then sets it to 1, and
 * boardReset clears it. The order of init, reset and register pokes therefore decides which path a
 * check sees. Power-on results live in the BITManager instance, and tests read them back by name
 * after bit_register().
 */
#include "simulated_board.h"

#include "controller/board_words.h"
#include "controller/core_registers.h"

#include "testsupport/scoped_env.h"
#include <FlashPrg.h>
#include <logger.h>

#include <unistd.h>

#include <chrono>
#include <vector>

using namespace bsp_test;
using kavri::testsupport::ScopedEnv;

namespace {

constexpr uint32_t kVersionB = 2001001;  // major 2: a revision-B board
// Register addresses where the simulated board exposes the clock and DDS expanders. Bits 8 to 15
// of the word read there hold the expander's output port, as clockOutput and the DDS check read
// it.
constexpr uint32_t kClockExpanderView = 0x11000 + 0x800 + 4 * 0x21;
constexpr uint32_t kDdsExpanderView = 0x10000 + 0x800 + 4 * 0x20;
// Output port value that the full set-up leaves on the clock expander. A board that skipped set-up
// keeps its power-on 0xFF instead.
constexpr uint8_t kClockStartOutput = 0x8B;

class FpgaControlTest : public FpgaFixture {
protected:
    // Output port of the clock expander, as the simulated chip holds it.
    static uint32_t clockOutput(FpgaControl& fpga) { return (reg(fpga, kClockExpanderView) >> 8) & 0xFF; }
    // Drives the clock expander's outputs as some later command would.
    static void setClockOutput(FpgaControl& fpga, uint8_t value)
    {
        // Builds its own expander handle on the I2C controller that expanderInitInfo names for the
        // clock expander, so the write goes over the same bus path the controller uses.
        IOExpander clock(IOEXP_CLOCK, fpga.i2cController(expanderInitInfo[IOEXP_CLOCK].controller));
        ASSERT_EQ(clock.write(IOEXP_REG_OUTPUT, value), I2CStatus::Ok);
    }
};

// Walks the three start paths in order: first start on a zero mark, restart with the mark at 1,
// then reset. The clock output shows whether set-up ran each time.
TEST_F(FpgaControlTest, FullSetUpOnlyWhileTheInitialisationMarkReadsZero)
{
    FpgaControl& fpga = build();
    ASSERT_TRUE(fpga.hasRegisterDevice());
    EXPECT_EQ(reg(fpga, fpga_reg::INIT_MARK), 0u);

    fpga.boardInit();
    EXPECT_EQ(reg(fpga, fpga_reg::INIT_MARK), 1u);
    EXPECT_EQ(reg(fpga, fpga_reg::RF_PATH), 0x202048u);  // output off, start-up bits
    EXPECT_EQ(clockOutput(fpga), kClockStartOutput);

    // A restarted server over a configured FPGA: no set-up, the rest as always.
    setClockOutput(fpga, 0x11);
    // Puts a known value in RF_PATH so the restart's change can be traced. The expected 0x49 is
    // 0x1 with 0x48 set, the same bits a zero register gets in the restart test below.
    ASSERT_EQ(fpga.regDevice()->regWrite(fpga_reg::RF_PATH, 0x1), DAL_OK);
    fpga.boardInit();
    EXPECT_EQ(clockOutput(fpga), 0x11u);
    EXPECT_EQ(reg(fpga, fpga_reg::RF_PATH), 0x49u);

    // Reset clears the mark, so the full set-up runs again.
    fpga.boardReset();
    // The clock is back at its start value, so the reset's set-up ran again and overwrote 0x11.
    EXPECT_EQ(clockOutput(fpga), kClockStartOutput);
    EXPECT_EQ(reg(fpga, fpga_reg::INIT_MARK), 1u);

    const std::string log = logText();
    EXPECT_NE(log.find("----  Kavri40G:  Started  ----"), std::string::npos);
    EXPECT_NE(log.find("SPI Master Initialized"), std::string::npos);
    // No calibration files: the tables load partially and construction goes on to the
    // temperature watch, which the run-time defaults switch on (it registers its test).
    EXPECT_NE(log.find("Partial loading of calibration tables"), std::string::npos);
    EXPECT_TRUE(temperatureResult().has_value());
}

TEST_F(FpgaControlTest, StartUpSequenceOfTheDdsAndConverters)
{
    // recorded() makes the simulated board log every register write. The sleeper collects each
    // requested pause in a list instead of waiting, so every pause can be checked.
    FpgaControl& fpga = build(BoardFiles().recorded());
    std::vector<std::chrono::microseconds> waits;
    fpga.setSleeper([&waits](std::chrono::microseconds d) { waits.push_back(d); });
    // Drops the writes made during construction so only boardInit's writes are compared.
    recording(fpga).clear();
    fpga.boardInit();

    // The FPGA's own registers in order (the I2C masters' left out), the DDS set-up shortened
    // to its frame: reset line, clock 3.0 GHz, 55 registers, DPP, the output switched off
    // (path switches, CW band field, the list and pattern engines stopped), ADC, then the mark.
    std::vector<RecordedWrite> writes;
    for (const RecordedWrite& write : recording(fpga).writes())
        if (write.address < 0x10000) writes.push_back(write);
    // Builds an expected entry for an address and value, with the remaining fields as a successful
    // recorded write holds them.
    const auto at = [](uint32_t address, uint32_t value) { return RecordedWrite{address, value, 0, DAL_OK}; };
    // The DAC calibration group, written both before and after the DDS table.
    const std::vector<RecordedWrite> dacCal = {at(0x03018, 0x01050F03), at(0x03014, 1), at(0x03018, 0x00050F03),
                                               at(0x03014, 1)};
    std::vector<RecordedWrite> expected = {at(0x0302C, 1), at(0x02008, 0xB0), at(0x0302C, 0)};
    expected.insert(expected.end(), dacCal.begin(), dacCal.end());
    expected.push_back(at(0x0301C, 0));
    // Index where the 55 DDS table writes start. They are placeholders here and are copied from
    // the recording below, so this test checks only their count and position.
    const size_t tableStart = expected.size();
    expected.resize(tableStart + 55);  // the DDS table, checked by the output tests
    expected.push_back(at(0x03014, 1));
    expected.insert(expected.end(), dacCal.begin(), dacCal.end());
    for (const RecordedWrite& word :
         {at(0x0B000, 0x1700DC03), at(0x02004, 0x202000), at(0x02000, 0), at(0x05038, 0), at(0x04014, 0),
          at(0x08008, 0x80), at(0x08008, 0x2D6), at(0x08004, 0), at(fpga_reg::INIT_MARK, 1)})
        expected.push_back(word);
    // Guards the copy below: the recording must hold at least the expected sequence before slots
    // are taken from it.
    ASSERT_GE(writes.size(), expected.size());
    for (size_t i = tableStart; i < tableStart + 55; ++i) expected[i] = writes[i];
    writes.resize(expected.size());  // what boardInit does after the set-up
    EXPECT_EQ(writes, expected);

    // Pauses in the order the sleeper saw them. Any change to their number or length in the set-up
    // shows here.
    const std::vector<std::chrono::microseconds> expectedWaits = {
        std::chrono::milliseconds(10),                                                              // DDS reset pulse
        std::chrono::milliseconds(15), std::chrono::microseconds(1), std::chrono::milliseconds(1),  // clock
        std::chrono::milliseconds(1),                                                               // DAC cal
        std::chrono::microseconds(100)};                                                            // ADC
    EXPECT_EQ(waits, expectedWaits);
    EXPECT_EQ((reg(fpga, kDdsExpanderView) >> 8) & 0xFF, 0u);  // DDS out of reset
}

TEST_F(FpgaControlTest, ServerRestartOverAConfiguredFpgaLeavesTheHardwareAlone)
{
    // A mark already at 1 before construction stands for an FPGA that an earlier server run set
    // up.
    FpgaControl& fpga = build(BoardFiles().registers({{fpga_reg::INIT_MARK, 1}}));
    fpga.boardInit();
    EXPECT_EQ(clockOutput(fpga), 0xFFu);  // still at its power-on value
    // Only the restart's bits reach RF_PATH, starting from zero.
    EXPECT_EQ(reg(fpga, fpga_reg::RF_PATH), 0x48u);
}

TEST_F(FpgaControlTest, PowerOnTestsAreRegisteredOnceWhateverTheStarts)
{
    FpgaControl& fpga = build();
    // Repeated starts and a reset must not add duplicates. The count stays at three, and index i
    // below follows registration order.
    for (int i = 0; i < 4; ++i) fpga.boardInit();
    fpga.boardReset();
    BITManager* bit = BITManager::getInstance(CBIT_PERIOD);
    ASSERT_EQ(bit->getTestsNumber(BIT_TYPE_PBIT), 3);
    const char* expected[] = {"Calibration", "FPGA_Version", "BoardRevision"};
    for (int i = 0; i < 3; ++i) {
        bitReport_t report;
        ASSERT_TRUE(bit->getTestResult(BIT_TYPE_PBIT, i, report));
        EXPECT_STREQ(report.testName, expected[i]);
    }
}

// One row of the version table: the register values seeded before construction, the expected text,
// and the FPGA_Version result and error code that bit_register() must record.
struct VersionCase {
    uint32_t version;
    uint32_t date;
    const char* text;
    int result;  // FPGA_Version result
    int errorCode;
};

TEST_F(FpgaControlTest, VersionTextAndTest)
{
    // The text is the date word as eight lowercase hex digits, followed by the version split into
    // millions, thousands and the last two digits, so 3012345 gives 003.012.45. The hundreds digit
    // of the last group is dropped, which makes 2001101 read like 2001001. Only the all-ones value
    // fails, with code 2.
    const VersionCase cases[] = {
        {kVersionB, 0x15062024, "15062024 002.001.01", BIT_PASS, 0},
        {2001101, 0x15062024, "15062024 002.001.01", BIT_PASS, 0},  // build type not shown
        {3012345, 0x01020003, "01020003 003.012.45", BIT_PASS, 0},
        {0, 0, "00000000 000.000.00", BIT_PASS, 0},
        {0xFFFFFFFF, 0xA1B2C3D4, "a1b2c3d4 4294.967.95", BIT_FAIL, 2},
    };
    for (const VersionCase& c : cases) {
        // Each case builds a new board with its own version and date registers.
        FpgaControl& fpga =
            build(BoardFiles().registers({{fpga_reg::FPGA_VERSION, c.version}, {fpga_reg::FPGA_DATE, c.date}}));
        fpga.bit_register();
        EXPECT_STREQ(fpga.getFPGAVersion(), c.text) << c.version;
        const bitReport_t report = pbitReport("FPGA_Version");
        EXPECT_EQ(report.result, c.result) << c.version;
        EXPECT_EQ(report.errorCode, c.errorCode) << c.version;
    }
}

TEST(BoardWords, VersionTextMajorVersionAndFastSwitchingCount)
{
    const struct {
        uint32_t version;
        uint32_t date;
        const char* text;
        uint32_t major;
    } versions[] = {
        {kVersionB, 0x15062024, "15062024 002.001.01", 2},
        {2001901, 0x15062024, "15062024 002.001.01", 2},
        {999999, 0x00000001, "00000001 000.999.99", 0},
        {0xFFFFFFFF, 0xA1B2C3D4, "a1b2c3d4 4294.967.95", 4294},
    };
    for (const auto& c : versions) {
        EXPECT_EQ(fpgaVersionText(c.version, c.date), c.text) << c.version;
        // The major version is the value divided by one million, so 999999 gives 0 and the
        // all-ones word gives 4294.
        EXPECT_EQ(fpgaMajorVersion(c.version), c.major) << c.version;
    }
    const struct {
        int32_t periodUs;
        uint32_t count;
    } counts[] = {{-10, 0}, {0, 0}, {9, 0}, {10, 1250}, {19, 1250}, {20, 2500}, {INT32_MAX, UINT32_MAX}};
    for (const auto& c : counts) EXPECT_EQ(ufsClockCount(c.periodUs), c.count) << c.periodUs;
}

TEST_F(FpgaControlTest, GoldenImageIsBadFpgaAndPassesTheRevisionCheckWithoutResults)
{
    FpgaControl& fpga = build(BoardFiles().registers({{fpga_reg::FPGA_VERSION, fpga_reg::GOLDEN_IMAGE_VERSION}}));
    fpga.bit_register();
    BITManager* bit = BITManager::getInstance(CBIT_PERIOD);
    // Seeds both results with marker codes. The unchanged 77 and 78 below show that neither the
    // version text nor the revision check records a result for the golden image.
    bit->setTestResult(BIT_TYPE_PBIT, "FPGA_Version", BIT_IN_PROGRESS, 77);
    bit->setTestResult(BIT_TYPE_PBIT, "BoardRevision", BIT_IN_PROGRESS, 78);
    EXPECT_STREQ(fpga.getFPGAVersion(), "bad fpga!");
    fpga.set_boardRevision('C');
    // Against the golden image, any revision passes, here 'C'.
    EXPECT_TRUE(fpga.boardRevCheck());
    EXPECT_EQ(pbitReport("FPGA_Version").errorCode, 77);
    EXPECT_EQ(pbitReport("BoardRevision").errorCode, 78);
}

TEST_F(FpgaControlTest, BoardRevisionMustMatchTheMajorVersion)
{
    // Adding 100 changes only the hidden hundreds digit, so the major version stays 2 and the
    // revision derived from it is 'B'.
    FpgaControl& fpga = build(BoardFiles().registers({{fpga_reg::FPGA_VERSION, kVersionB + 100}}));
    fpga.bit_register();
    EXPECT_EQ(fpga.get_boardRevision(), 'B');
    struct {
        char revision;
        bool pass;
    } cases[] = {{'B', true}, {'C', false}, {'A', false}, {'@', false}, {'B', true}};
    for (const auto& c : cases) {
        fpga.set_boardRevision(c.revision);
        EXPECT_EQ(fpga.boardRevCheck(), c.pass) << c.revision;
        const bitReport_t report = pbitReport("BoardRevision");
        EXPECT_EQ(report.result, c.pass ? BIT_PASS : BIT_FAIL) << c.revision;
        EXPECT_EQ(report.errorCode, c.pass ? 0 : 8) << c.revision;
    }
}

TEST_F(FpgaControlTest, CalibrationIdentityFromTheInformationFile)
{
    FpgaControl& fpga = build();
    fpga.bit_register();
    // Missing file: previous (empty) time text, nothing changed.
    EXPECT_STREQ(fpga.updateCalibVersion(), "");
    EXPECT_NE(logText().find("Could not open calib_info.txt. not updating information."), std::string::npos);

    // The file mixes a CRLF line, an unknown key, a repeated Time key and an over-long Device
    // line. The last Time wins, the CRC is read as hex, other keys are ignored, and the Device
    // line is cut together with its key.
    ASSERT_TRUE(root.writeFile("data/calib_info.txt", "Time: 01-02-2024 10:00\r\n"
                                                      "CRC32: 1a2b3c4d\n"
                                                      "Device: DIG-4711-B\n"
                                                      "Other: ignored\n"
                                                      "Time: 15-06-2024 12:30\n" +
                                                          std::string("Device: ") + std::string(200, 'x') + "\n"));
    EXPECT_STREQ(fpga.updateCalibVersion(), "15-06-2024 12:30");
    EXPECT_EQ(fpga.getCalibVerCrc32(), 0x1A2B3C4Du);
    // The cut at 127 counts the eight-character "Device: " key, leaving 119 of the 200 x's.
    EXPECT_EQ(std::string(fpga.getDigiCatNo()), std::string(127 - 8, 'x'));  // lines are cut at 127

    // A later file without those lines keeps time and CRC but clears the device text.
    ASSERT_TRUE(root.writeFile("data/calib_info.txt", "CRC32: zz\n"));
    EXPECT_STREQ(fpga.updateCalibVersion(), "15-06-2024 12:30");
    // A CRC value that is not hex leaves the previous one in place.
    EXPECT_EQ(fpga.getCalibVerCrc32(), 0x1A2B3C4Du);
    EXPECT_STREQ(fpga.getDigiCatNo(), "");

    // No calibration tables yet: the calibration test fails.
    EXPECT_FALSE(fpga.CalibCrc32Check());
    EXPECT_EQ(pbitReport("Calibration").result, BIT_FAIL);
    // Error code 7 is what the failed Calibration check records.
    EXPECT_EQ(pbitReport("Calibration").errorCode, 7);
}

TEST_F(FpgaControlTest, NoRegisterDeviceMakesTheFpgaUnusable)
{
    // A valid configuration without a Master role.
    FpgaControl& fpga = build(BoardFiles().dal("Slave backend=memory db_path=memory_map.db\n"));
    EXPECT_FALSE(fpga.hasRegisterDevice());
    fpga.bit_register();
    EXPECT_STREQ(fpga.getFPGAVersion(), "bad fpga!");
    EXPECT_EQ(pbitReport("FPGA_Version").result, BIT_FAIL);
    EXPECT_FALSE(fpga.boardRevCheck());
    // Start-up and reset leave the missing hardware alone but still register the tests.
    fpga.boardInit();
    fpga.boardReset();
    EXPECT_EQ(BITManager::getInstance(CBIT_PERIOD)->getTestsNumber(BIT_TYPE_PBIT), 3);
    // Without a register device these calls answer without touching hardware. The trigger source
    // reads 1, the software trigger is refused, option apply reports success, and loads and
    // verifies are refused.
    EXPECT_EQ(fpga.getTrigSource(), 1);
    EXPECT_FALSE(fpga.setSWTrigger());
    EXPECT_TRUE(fpga.applyCustomerOptions());
    const uint8_t image[4] = {1, 2, 3, 4};
    EXPECT_FALSE(fpga.fpgaLoad(image, sizeof image));
    EXPECT_FALSE(fpga.fpgaVerify(nullptr, 0));
    // At least one FATAL line is logged for the missing device.
    EXPECT_NE(logText().find("FATAL"), std::string::npos);
}

TEST_F(FpgaControlTest, FailedLoadDropsTheProgrammerAndTheNextLoadWorks)
{
    FpgaControl& fpga = build();
    FlashPrg::resetCallCounts();
    // For the scope of this test, the simulation's failure variable makes the first FPGA load fail
    // with error -7. The log check confirms the error, and the second load shows it is not
    // affected.
    ScopedEnv fail("KAVRI_SIM_FAIL", "fpga:load:1:-7");
    std::vector<uint8_t> image(2048);
    // A non-constant byte pattern, so a shifted or missing byte in the flash file shows up.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13);
    EXPECT_FALSE(fpga.fpgaLoad(image.data(), image.size()));
    EXPECT_NE(logText().find("FPGA loading failed. error -7"), std::string::npos);
    // Verify with no image only checks that the flash holds a valid image, and after the failed
    // load it does not.
    EXPECT_FALSE(fpga.fpgaVerify(nullptr, 0));  // nothing valid in the flash
    EXPECT_TRUE(fpga.fpgaLoad(image.data(), image.size()));
    EXPECT_TRUE(fpga.fpgaVerify(nullptr, 0));
    // With an image given, verify is checked against the flash contents, which the file check
    // below confirms byte for byte.
    EXPECT_TRUE(fpga.fpgaVerify(image.data(), image.size()));
    EXPECT_EQ(root.readFile("var/lib/kavri/fpga/flash.bin"), std::string(image.begin(), image.end()));
}

TEST_F(FpgaControlTest, LogFileIsNotOpenedThroughALink)
{
    ASSERT_TRUE(root.writeFile("victim", "keep"));
    ASSERT_TRUE(root.makeFolder("tmp"));
    // Places a symbolic link where the log file is created, pointing at another file.
    ASSERT_EQ(::symlink(root.file("victim").c_str(), root.file("tmp/kavri40g.log").c_str()), 0);
    build();
    logger_flushAndSync();
    // The linked file keeps its content, so the logger did not write through the link.
    EXPECT_EQ(root.readFile("victim"), "keep");
}

TEST_F(FpgaControlTest, StartUpKeysOfTheRunTimeConfiguration)
{
    // Run-time keys read at construction: LOGGER_LEVEL sets the log level and KAVRI_DEBUG the
    // debug mode.
    FpgaControl& fpga = build(BoardFiles().runTime("LOGGER_LEVEL: 0\nKAVRI_DEBUG: 1\n"));
    EXPECT_EQ(fpga.getLogLevel(), 0);
    EXPECT_TRUE(fpga.isDebugMode());
    fpga.boardInit();
    EXPECT_NE(logText().find("boardInit start"), std::string::npos);  // level 1 shows now
    fpga.setLogLevel(3);
    EXPECT_EQ(fpga.getLogLevel(), 3);
    // setLogLevel updates the logger's global level as well as the controller's own value.
    EXPECT_EQ(logger_getLevel(), 3);
}

// The configuration folder can be changed only until the instance exists; after that the setter is
// ignored. resetInstanceForTests clears both the instance and the path.
TEST(FpgaControlPath, FolderIsFixedOnceTheInstanceExists)
{
    kavri::testsupport::TempRoot root;
    FpgaControl::resetInstanceForTests();
    FpgaControl::setInitConfigPath(root.file("first"));
    EXPECT_EQ(FpgaControl::getInitConfigPath(), root.file("first"));
    FpgaControl::getInstance();
    FpgaControl::setInitConfigPath(root.file("second"));
    EXPECT_EQ(FpgaControl::getInitConfigPath(), root.file("first"));
    FpgaControl::resetInstanceForTests();
    EXPECT_EQ(FpgaControl::getInitConfigPath(), "");
}

}  // namespace

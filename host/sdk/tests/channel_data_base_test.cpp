// The channel data base of a Scpi_Kavrix instance in a temporary KAVRI_ROOT: the object
// $KAVRI_ROOT/dev/shm/kavriData as the GUI's reader maps it, element and record access, the
// write wrappers and the mirrors of the device.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "host_utils/channel_records.h"
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/ChannelElements.h"
#include "instrument_sdk/IKavriDeviceManager.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "support/settings_fixtures.h"
#include "support/settings_store.h"
#include "support/stub_device.h"
#include "testsupport/temp_root.h"

namespace {

using namespace OrvakElec::Kavri;
using kavri::ChannelRecordsMap;
using kavri::ChannelRecordsObject;
using kavri::testsupport::TempRoot;

// One channel's record. Records lie back to back in the object, so channel n starts at (n - 1) *
// kRecord from channel 1, as AccessStaysInsideTheObject checks.
constexpr size_t kRecord = sizeof(KAVRI_CONFIG);
// The object's path, relative to the temporary root; path() joins the two, and size() and mode()
// stat the result.
constexpr const char* kObject = "dev/shm/kavriData";
// These four minimum-power elements are written together with one value by updateDBFeature,
// apply_customer_options and apply_eeprom. The tests check all four each time.
const int kMinimumPowers[] = {LDT_PWR_MIN, LDT_LIST_PWR_MIN, LDT_PRS_START_MIN, LDT_PRS_STOP_MIN};
// These four maximum-frequency elements are filled by apply_dev_arch from the architecture's
// frequency, and all four are checked per channel.
const int kMaximumFrequencies[] = {LDT_FREQ_MAX, LDT_LIST_FREQ_MAX, LDT_FRS_START_MAX, LDT_FRS_STOP_MAX};

// A device that reports a fixed option text.
class OptionDevice final : public sdk_test::StubDevice {
public:
    explicit OptionDevice(std::string options) : m_options(std::move(options)) {}
    int GetOption(uint8_t* options, size_t length) override
    {
        // snprintf stops at length and always terminates. An option text longer than length - 1 is
        // cut, and the call answers 0 in every case.
        std::snprintf(reinterpret_cast<char*>(options), length, "%s", m_options.c_str());
        return 0;
    }

private:
    std::string m_options;
};

// Each test gets a fresh TempRoot and its own kavrix. Because root is declared before kavrix,
// kavrix is destroyed first, so its destructor removes the object while the root still exists.
class ChannelDataBase : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.valid()); }

    // An instance with `modules` modules and its data base loaded (the root holds no setup
    // files, so the recall fails and the load answers -1 with the data base mapped).
    std::unique_ptr<Scpi_Kavrix> loaded(int modules)
    {
        auto instance = std::make_unique<Scpi_Kavrix>();
        instance->setNumberofChannels(modules);
        // Selecting channel 1 makes the argument-less get_channelDB() answer the first record.
        instance->setSelectedChannel(1);
        // This is EXPECT rather than ASSERT, so the instance is still returned and the test goes
        // on if the load answers otherwise.
        EXPECT_EQ(instance->load_database(0), ERR_FAILED);
        return instance;
    }

    std::string text(int ch, KavriElement element)
    {
        char buffer[64] = {};
        const uint8_t* record = kavrix->get_channelDB(ch);
        if (record == nullptr || !format_element_value(record, KavriData::kavriMap[element], buffer, sizeof buffer))
            return "<none>";
        return buffer;
    }

    std::string path() const { return root.file(kObject); }
    mode_t mode() const
    {
        struct stat info {};
        // Masking with 07777 keeps only the permission and special bits, dropping the file type.
        // The result is 0 when stat fails.
        return ::stat(path().c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
    }
    off_t size() const
    {
        struct stat info {};
        // An answer of -1 means the object does not exist, which the tests read as never made or
        // removed.
        return ::stat(path().c_str(), &info) == 0 ? info.st_size : -1;
    }

    TempRoot root;
    std::unique_ptr<Scpi_Kavrix> kavrix;
};

TEST_F(ChannelDataBase, WithoutModulesNothingIsMade)
{
    kavrix = std::make_unique<Scpi_Kavrix>();
    // With no module count set, the load refuses before creating anything. Every later access then
    // answers null or ERR_FAILED.
    EXPECT_EQ(kavrix->load_database(0), ERR_NO_MODULES);
    EXPECT_EQ(size(), -1);
    EXPECT_EQ(kavrix->get_channelDB(1), nullptr);
    EXPECT_EQ(kavrix->get_ElemByTag(LDT_FREQ), nullptr);
    char buff[] = "1";
    EXPECT_EQ(kavrix->update_db(1, LDT_FREQ, buff, sizeof buff), ERR_FAILED);
}

TEST_F(ChannelDataBase, TwoModulesAsTheReaderSeesThem)
{
    kavrix = loaded(2);
    EXPECT_TRUE(root.loggedLine("Failed to load default database on boot"));
    // The failed recall is logged, but the default boot configuration stays 0.
    EXPECT_EQ(kavrix->getDefaultBootCfg(), 0);
    EXPECT_EQ(size(), 3632);
    // Mode 0644 lets the GUI's reader, a separate mapping, read the object.
    EXPECT_EQ(mode(), 0644u);

    // The value is parsed from text. The literal is shorter than the size of 32 given, so the
    // terminator ends it first.
    ASSERT_EQ(kavrix->update_db(2, LDT_INF_SERIAL, "230002", 32), ERR_OK);
    ASSERT_EQ(kavrix->update_db(1, LDT_FREQ, "2e10", 32), ERR_OK);
    // The reader maps the object on its own, which shows that the writes reach the shared object
    // itself.
    const ChannelRecordsMap reader = ChannelRecordsMap::openForReading(ChannelRecordsObject::standard());
    ASSERT_TRUE(reader.mapped());
    EXPECT_EQ(reader.channels(), 2u);
    const char* bytes = static_cast<const char*>(reader.data());
    EXPECT_STREQ(bytes + kRecord + offsetof(KAVRI_CONFIG, SYSTEM.Serial), "230002");
    double frequency = 0;
    // The bytes are copied out because the field's offset inside the mapping need not suit a
    // double access. "2e10" is stored as the double 2e10.
    std::memcpy(&frequency, bytes + offsetof(KAVRI_CONFIG, ANALOGOUTPUT.Frequency), sizeof frequency);
    EXPECT_EQ(frequency, 2e10);

    // The destructor unmaps and removes the object.
    kavrix.reset();
    EXPECT_EQ(size(), -1);
}

TEST_F(ChannelDataBase, AccessStaysInsideTheObject)
{
    kavrix = loaded(2);
    uint8_t* first = kavrix->get_channelDB(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(kavrix->get_channelDB(2), first + kRecord);
    // Only channels 1 through the module count given at load have records. Zero, negatives and
    // higher numbers answer null.
    for (int ch : {0, -1, 3, 4, 5}) EXPECT_EQ(kavrix->get_channelDB(ch), nullptr) << ch;
    for (int selected : {0, 3, 5}) {
        kavrix->setSelectedChannel(selected);
        EXPECT_EQ(kavrix->get_channelDB(), nullptr) << selected;
    }
    kavrix->setSelectedChannel(2);
    EXPECT_EQ(kavrix->get_channelDB(), first + kRecord);
    // A larger module count later does not reach past the records mapped.
    kavrix->setNumberofChannels(4);
    EXPECT_EQ(kavrix->get_channelDB(3), nullptr);

    EXPECT_EQ(kavrix->get_ElemByTag(0), &KavriData::kavriMap[0]);
    EXPECT_EQ(kavrix->get_ElemByTag(LDT_BATT_LOW_ALARM), &KavriData::kavriMap[LDT_BATT_LOW_ALARM]);
    // Tags outside the element table, here negatives, 144 and 1000, answer null instead of a
    // pointer past kavriMap.
    for (int tag : {-2, -1, 144, 1000}) EXPECT_EQ(kavrix->get_ElemByTag(tag), nullptr) << tag;
}

TEST_F(ChannelDataBase, WriteWrappersRefuseBadInput)
{
    kavrix = loaded(2);
    const std::string before(reinterpret_cast<const char*>(kavrix->get_channelDB(1)), 2 * kRecord);
    char buff[] = "12";
    EXPECT_EQ(kavrix->update_db(1, LDT_FREQ, nullptr, 32), ERR_FAILED);
    EXPECT_TRUE(root.loggedLine("invalid input: buff = null, size = 32"));
    EXPECT_EQ(kavrix->update_db(1, LDT_FREQ, buff, 0), ERR_FAILED);
    EXPECT_TRUE(root.loggedLine("invalid input: buff = ok, size = 0"));
    for (int ch : {0, 3, 5}) EXPECT_EQ(kavrix->update_db(ch, LDT_FREQ, buff, sizeof buff), ERR_FAILED);
    for (int tag : {-2, 144, 1000}) EXPECT_EQ(kavrix->update_db(1, tag, buff, sizeof buff), ERR_FAILED);
    // A text that does not parse as a number is refused, and it is logged in quotes.
    EXPECT_EQ(kavrix->update_db(1, LDT_FREQ, "1.5GHz", 32), ERR_FAILED);
    EXPECT_TRUE(root.logged("update_kavri_DB: \"1.5GHz\""));
    // This overload takes a record base pointer instead of a channel number. A null base is logged
    // with the buffer and size it was given.
    EXPECT_EQ(kavrix->update_db(nullptr, LDT_FREQ, buff, sizeof buff), ERR_FAILED);
    EXPECT_TRUE(root.loggedLine("invalid input: base=null, buff = ok, size = 3"));
    EXPECT_EQ(kavrix->update_db(kavrix->get_channelDB(1), LDT_FREQ, nullptr, 3), ERR_FAILED);
    EXPECT_TRUE(root.loggedLine("invalid input: base=ok, buff = null, size = 3"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kavrix->get_channelDB(1)), 2 * kRecord), before);

    // The text is bounded by the size given, terminated or not.
    const char unterminated[4] = {'7', '5', '0', '0'};
    // A size of 3 bounds the read, so "750" is stored and not "7500", even without a terminator.
    EXPECT_EQ(kavrix->update_db(1, LDT_FREQ, unterminated, 3), ERR_OK);
    EXPECT_EQ(text(1, LDT_FREQ), "750");
}

TEST_F(ChannelDataBase, RecordFormTerminatesTheCallersBuffer)
{
    kavrix = loaded(1);
    // A 31-byte settings field loses its last character.
    char field[31];
    std::memset(field, 'm', sizeof field);
    EXPECT_EQ(kavrix->update_db(kavrix->get_channelDB(1), LDT_MANUFACT, field, sizeof field), ERR_OK);
    // The record form writes the terminator into the caller's last byte, so the buffer must be
    // writable. Here 31 'm' bytes keep 30.
    EXPECT_EQ(field[30], '\0');
    EXPECT_EQ(text(1, LDT_MANUFACT), std::string(30, 'm'));

    char list[] = "-35";
    // The same text goes to each of the four tags given by the count 4.
    kavrix->updateDBFeature(kavrix->get_channelDB(1), kMinimumPowers, 4, list, sizeof list);
    for (int tag : kMinimumPowers) EXPECT_EQ(text(1, static_cast<KavriElement>(tag)), "-35") << tag;
}

TEST_F(ChannelDataBase, OptionsAreStoredWholeAndLpLowersTheMinimumPower)
{
    kavrix = loaded(1);
    EEPROM_DEVICE_SETTINGS settings{};
    const struct {
        const char* options;
        bool lowPower;
    } cases[] = {
        {"20G,LP", true},  {"20G, LP", true},  {" LP", true},    {"LP,MOD", true}, {"20G,LPX", false},
        {"20G,lp", false}, {"20G,LP ", false}, {"20GLP", false}, {"", false},
    };
    for (const auto& c : cases) {
        // The minimum is reset to -20 on each pass, so the -90 left by an LP case cannot carry
        // into the next case.
        char minimum[] = "-20";
        kavrix->updateDBFeature(kavrix->get_channelDB(1), kMinimumPowers, 4, minimum, sizeof minimum);
        char options[32] = {};
        std::snprintf(options, sizeof options, "%s", c.options);
        EXPECT_EQ(kavrix->apply_customer_options(1, &settings, options, sizeof options), ERR_OK);
        // The option text is stored whole, whether or not LP is found in it.
        EXPECT_EQ(text(1, LDT_OPT), c.options);
        for (int tag : kMinimumPowers)
            EXPECT_EQ(text(1, static_cast<KavriElement>(tag)), c.lowPower ? "-90" : "-20") << "\"" << c.options << "\"";
    }
    EXPECT_TRUE(root.loggedLine("option LP applied"));

    char options[] = "LP";
    // Channel 2 has no record, since only one module was loaded. The call is refused, like the
    // ones with a null settings pointer, null options or a size of 0.
    EXPECT_EQ(kavrix->apply_customer_options(2, &settings, options, sizeof options), ERR_FAILED);
    EXPECT_EQ(kavrix->apply_customer_options(1, nullptr, options, sizeof options), ERR_FAILED);
    EXPECT_EQ(kavrix->apply_customer_options(1, &settings, nullptr, 32), ERR_FAILED);
    EXPECT_EQ(kavrix->apply_customer_options(1, &settings, options, 0), ERR_FAILED);
    EXPECT_TRUE(root.loggedLine("invalid input!"));
}

TEST_F(ChannelDataBase, ArchitectureAndSettingsMirrors)
{
    kavrix = loaded(2);
    const sDevArch_t usb{"ZR6391P-40", 40000000000ULL, 2, DEV_USB, 0, 0, PortableDevice};
    const sDevArch_t spi{"ZR6391P", 20000000000ULL, 1, DEV_SPI, 0, 0, PortableDevice};
    EXPECT_EQ(kavrix->apply_dev_arch(1, &usb), ERR_OK);
    EXPECT_EQ(kavrix->apply_dev_arch(2, &spi), ERR_OK);
    for (int tag : kMaximumFrequencies) {
        // The frequency is written as whole-number text, one value per architecture for each
        // channel.
        EXPECT_EQ(text(1, static_cast<KavriElement>(tag)), "40000000000") << tag;
        EXPECT_EQ(text(2, static_cast<KavriElement>(tag)), "20000000000") << tag;
    }
    // The interface field DEV_USB or DEV_SPI is mirrored as "usb" or "spi".
    EXPECT_EQ(text(1, LDT_INF_TYPE), "usb");
    EXPECT_EQ(text(2, LDT_INF_TYPE), "spi");
    EXPECT_EQ(text(1, LDT_INF_MODEL), "ZR6391P-40");
    EXPECT_EQ(kavrix->apply_dev_arch(1, nullptr), ERR_FAILED);
    EXPECT_TRUE(root.loggedLine("invalid deviceArch input!"));
    // Channel 3 has no record, yet the call still answers ERR_OK and simply writes nothing.
    EXPECT_EQ(kavrix->apply_dev_arch(3, &usb), ERR_OK);  // no record: nothing written

    EEPROM_DEVICE_SETTINGS settings{};
    std::strcpy(settings.description, "Orvak Electronics Ltd.");
    std::strcpy(settings.fwVersion, "3.1.4");
    std::strcpy(settings.scpiRevision, "1999.0");
    std::strcpy(settings.serialNum, "2300017");
    settings.minCwPow = -25;
    // The description, firmware, SCPI revision and serial are mirrored, and minCwPow fills all
    // four minimum powers.
    EXPECT_EQ(kavrix->apply_eeprom(2, &settings), ERR_OK);
    EXPECT_EQ(text(2, LDT_MANUFACT), "Orvak Electronics Ltd.");
    EXPECT_EQ(text(2, LDT_FIRM), "3.1.4");
    EXPECT_EQ(text(2, LDT_SCPI), "1999.0");
    EXPECT_EQ(text(2, LDT_INF_SERIAL), "2300017");
    for (int tag : kMinimumPowers) EXPECT_EQ(text(2, static_cast<KavriElement>(tag)), "-25") << tag;
    EXPECT_EQ(kavrix->apply_eeprom(2, nullptr), ERR_FAILED);
    EXPECT_TRUE(root.loggedLine("invalid input!"));
    // ERR_OK again even without a record. The inner record write fails on its null base, with 31
    // as the settings field's length.
    EXPECT_EQ(kavrix->apply_eeprom(3, &settings), ERR_OK);
    EXPECT_TRUE(root.loggedLine("invalid input: base=null, buff = ok, size = 31"));
}

TEST_F(ChannelDataBase, SyncRunsTheMirrorsForEveryChannelAndLpWins)
{
    // This is the settings record that the sync reads through CPersistentData. Its minimum of -20
    // must be set before the sync so that LP can be seen to override it.
    EEPROM_DEVICE_SETTINGS* settings = sdk_test::processSettingsRecord();
    settings->minCwPow = -20;
    kavrix = loaded(2);
    OptionDevice device("20G,LP");
    // The sync reads the settings through this pointer, so it is set before setDevicePtr.
    device.pPersistentData = OrvakElec::Kavri::CPersistentData::GetInstance();
    kavrix->setDevicePtr(static_cast<IKavriDeviceManager*>(&device));
    // Each of the two channels receives the model's architecture, the settings, the device's
    // options and the host texts, in an order where the LP minimum of -90 replaces the settings'
    // -20.
    kavrix->sync_db_to_kavrix(&sdk_test::kModels[0]);
    for (int ch : {1, 2}) {
        EXPECT_EQ(text(ch, LDT_INF_MODEL), "ZR6391P") << ch;
        EXPECT_EQ(text(ch, LDT_FREQ_MAX), "20000000000") << ch;
        EXPECT_EQ(text(ch, LDT_INF_SERIAL), settings->serialNum) << ch;
        EXPECT_EQ(text(ch, LDT_OPT), "20G,LP") << ch;
        for (int tag : kMinimumPowers) EXPECT_EQ(text(ch, static_cast<KavriElement>(tag)), "-90") << ch;
        // The host's own texts, which the front panel shows.
        EXPECT_EQ(text(ch, LDT_HOST), settings->hostName) << ch;
        EXPECT_EQ(text(ch, LDT_HARD), "A") << ch;
    }
}

TEST_F(ChannelDataBase, BatteryInEveryRecord)
{
    kavrix = loaded(2);
    // The values go into every mapped record. A negative level is stored as it is.
    kavrix->update_battery_status(-1, 0);
    for (int ch : {1, 2}) {
        EXPECT_EQ(text(ch, LDT_BATT), "-1");
        EXPECT_EQ(text(ch, LDT_CURRENT_STATUS), "0");
    }
    kavrix->update_battery_status(87, 2);
    EXPECT_EQ(text(2, LDT_BATT), "87");
    EXPECT_EQ(text(2, LDT_CURRENT_STATUS), "2");
}

TEST_F(ChannelDataBase, ARestartKeepsTheBytesAndResizesAnOldObject)
{
    // An object of another size and mode left behind.
    ASSERT_TRUE(root.writeFile(kObject, std::string(1000, '\x11'), 0666));
    kavrix = loaded(2);
    // The load resizes the object to the size for two modules and sets its mode back to 0644.
    EXPECT_EQ(size(), 3632);
    EXPECT_EQ(mode(), 0644u);
    // Bytes already present are kept, and the part added by resizing reads as zero.
    EXPECT_EQ(kavrix->get_channelDB(1)[999], 0x11);
    EXPECT_EQ(kavrix->get_channelDB(1)[1000], 0);
    ASSERT_EQ(kavrix->update_db(2, LDT_HOST, "bench-7", 32), ERR_OK);
    // shutdown unmaps the object without removing it, so later record access answers null while
    // the file stays.
    kavrix->shutdown();  // as a process that ends on a signal: the object stays
    EXPECT_EQ(kavrix->get_channelDB(2), nullptr);
    EXPECT_EQ(size(), 3632);

    // A second instance maps the same object and finds the host name written before the shutdown.
    auto next = loaded(2);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(next->get_channelDB(2)) + offsetof(KAVRI_CONFIG, SYSTEM.HOSTname)),
        "bench-7");
    next.reset();
    kavrix.reset();
}

TEST_F(ChannelDataBase, AnObjectThatCannotBeOpenedLeavesNoDataBase)
{
    // Writing a file under kObject makes kObject a directory, so opening it as the object fails.
    ASSERT_TRUE(root.writeFile(std::string(kObject) + "/in-the-way", "x"));  // a folder where the object goes
    kavrix = std::make_unique<Scpi_Kavrix>();
    kavrix->setNumberofChannels(1);
    EXPECT_EQ(kavrix->load_database(0), ERR_FAILED);
    EXPECT_TRUE(root.logged("Failed to open shared memory: "));
    // After a failed open, no recall is attempted, since the boot-load message never appears.
    EXPECT_FALSE(root.logged("Failed to load default database on boot"));
    EXPECT_EQ(kavrix->get_channelDB(1), nullptr);
}

}  // namespace

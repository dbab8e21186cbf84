// The frequency list commands through module_scpi_server on the simulated module: step
// definitions and their read-back, blocks in and out, start, direction, reverse and delete,
// what is stashed, and the refusals with their codes and texts.
#include <gtest/gtest.h>

#include "bsp_server.h"

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace bsp_server_test {
namespace {

// Register addresses read through reg() or written through :DEB:REG to see or disturb what the
// list commands set in the engine.
constexpr uint32_t kStepWord = 0x5000;
constexpr uint32_t kEngineRun = 0x5038;
constexpr uint32_t kDirection = 0x5044;
constexpr uint32_t kStartStep = 0x5050;
constexpr uint32_t kReverse = 0x5054;

// The fields of one list record as they are packed into the block.
struct Record {
    uint16_t step;  // from 1
    uint64_t milliHertz;
    int16_t hundredthsDbm;
    bool last;
    bool advance;
    uint64_t microseconds;
};

// One list record as the host's GUI builds it: two little-endian 64-bit words.
std::string bytesOf(const Record& r)
{
    // Step number in bits 0-15 and the frequency in millihertz from bit 16; 1 GHz is 1000000000000
    // mHz.
    const uint64_t word0 = r.step | (r.milliHertz << 16);
    // The power as 16-bit two's complement in bits 0-15 (-1000 for -10 dBm), the last flag in bit
    // 16, the advance flag in bit 17 and the dwell from bit 24.
    const uint64_t word1 = static_cast<uint16_t>(r.hundredthsDbm) | (uint64_t{r.last} << 16) |
                           (uint64_t{r.advance} << 17) | (r.microseconds << 24);
    // Each record is 16 bytes, so 4096 steps make 65536 bytes.
    std::string bytes(16, '\0');
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>(word0 >> (8 * i));
        bytes[8 + i] = static_cast<char>(word1 >> (8 * i));
    }
    return bytes;
}

std::string recordsOf(const std::vector<Record>& records)
{
    std::string bytes;
    for (const Record& r : records) bytes += bytesOf(r);
    return bytes;
}

// The module reads a dwell time as microseconds * 1e-6 s and writes it back truncated: some
// values come back one lower (123 us as 122).
bool dwellSurvives(uint64_t microseconds)
{
    // Repeats the module's round trip through double; a value that does not come back unchanged is
    // skipped by steps().
    return static_cast<uint64_t>(static_cast<double>(microseconds) * 1e-6 / 1e-6) == microseconds;
}

// `count` steps from 1 GHz whose values the record's conversions keep: whole megahertz, powers
// in quarters of a dB (exact as floats), dwell times that survive.
std::vector<Record> steps(uint32_t count, bool lastFlag = true)
{
    std::vector<Record> records;
    for (uint32_t i = 0; i < count; ++i) {
        // The dwell starts at 1000 + i microseconds and is raised until it survives the round
        // trip, so read-back compares exactly.
        uint64_t dwell = 1000 + i;
        while (!dwellSurvives(dwell)) ++dwell;
        // For step i: 1 GHz + i MHz, -80 dBm + 0.25 dB * (i % 400), the last flag only on the
        // final record when asked, and advance on every third record. For i = 4095 this gives 5095
        // MHz, -80 + 23.75 = -56.25 dBm and advance, as the 4096-step test expects.
        records.push_back(Record{static_cast<uint16_t>(i + 1), (1000000000ull + i * 1000000ull) * 1000,
                                 static_cast<int16_t>(-8000 + 25 * (i % 400)), lastFlag && i + 1 == count, i % 3 == 0,
                                 dwell});
    }
    return records;
}

class ListCommands : public BspServer {
protected:
    // Every list test starts the server with the default module.
    void SetUp() override { ASSERT_TRUE(start()); }

    // Sends a block command; the reply.
    std::string sendBlock(const std::string& header, const std::string& bytes)
    {
        // The block goes after one space, the form in which the server accepts it as the command's
        // parameter.
        return ask(header + " " + blockOf(bytes));
    }
    // The data query's block bytes.
    std::string listData() { return blockAnswer(":LIST:DATA?"); }
};

TEST_F(ListCommands, StepsAreDefinedInOrderAndReadBack)
{
    // Steps must be defined in order from 1, so step 3 is refused until step 2 exists.
    EXPECT_EQ(ask(":LIST:DEF 1,1e9,0,0,0,0.001"), "+OK");
    expectError(":LIST:DEF 3,2e9,0,0,0,0.001", "-ERR -221, \"Settings conflict\"",
                "Error: -221, non-sequential step number");
    EXPECT_EQ(ask(":LIST:DEF 2,2e9,-10,1,1,0.002"), "+OK");
    EXPECT_EQ(reg(kStepWord), 0x7001u) << "the step flagged last wrote both steps";
    // Read-back lists the step, frequency, power, last flag, advance flag and dwell in seconds.
    EXPECT_EQ(ask(":LIST:DEF? 1"), "1, 1000000000.000000, 0.000000, 0, 0, 0.001;+OK");
    EXPECT_EQ(ask(":LIST:DEF? 2"), "2, 2000000000.000000, -10.000000, 1, 1, 0.002;+OK");
    EXPECT_EQ(ask(":LIST:DEF 1,1e9,-10,1,0,0.001"), "+OK") << "step 1 starts a new list";
    EXPECT_EQ(ask(":LIST:DEF? 1"), "1, 1000000000.000000, -10.000000, 1, 0, 0.001;+OK");
    // Defining step 1 again dropped the old step 2.
    expectError(":LIST:DEF? 2", "-ERR -200, \"Execution error\"", "Error: -200, Failed to retrieve step 2 data");
    // One 16-byte record gives the header "#216"; -10 dBm is -1000 hundredths and 0.001 s is 1000
    // us.
    EXPECT_EQ(ask(":LIST:DATA?"),
              std::string("#216") + bytesOf(Record{1, 1000000000000ull, -1000, true, false, 1000}) + ";+OK");
}

TEST_F(ListCommands, DefinitionRefusals)
{
    // Parameters are numbered from 0 in the queue texts: step, frequency, power, the two flags,
    // dwell. Each range check names its bounds: 50 kHz to 40 GHz, -90 to 20 dBm, steps 1 to 4096,
    // dwell 1 us to 1e6 s.
    const struct {
        const char* message;
        const char* reply;
        const char* queue;
    } cases[] = {
        {":LIST:DEF 1,40000000001,0,0,0,0.001", "-ERR -222, \"Data out of range\"",
         "Error: -222, Param 1 [50000 - 4e+10]"},
        {":LIST:DEF 1,49999,0,0,0,0.001", "-ERR -222, \"Data out of range\"", "Error: -222, Param 1 [50000 - 4e+10]"},
        {":LIST:DEF 1,1e9,20.5,0,0,0.001", "-ERR -222, \"Data out of range\"", "Error: -222, Param 2 [-90 - 20]"},
        {":LIST:DEF 0,1e9,0,0,0,0.001", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [1 - 4096]"},
        {":LIST:DEF 4097,1e9,0,0,0,0.001", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [1 - 4096]"},
        {":LIST:DEF 1,1e9,0,0,0,0", "-ERR -222, \"Data out of range\"", "Error: -222, Param 5 [1e-06 - 1e+06]"},
        {":LIST:DEF 1,1e9,0,0,0", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 5"},
        {":LIST:DEF 1,1e9,0,MAYBE,0,1", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 3"},
        {":LIST:DEF? 0", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [1 - 4096]"},
        {":LIST:DEL 0", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [1 - 4096]"},
        {":LIST:STAR 4097", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [1 - 4096]"},
        {":LIST:DIR SIDEWAYS", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 0"},
        {":LIST:REV", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0"},
        {":LIST:DATA", "-ERR -109, \"Missing parameter\"", "Error: -109, Parsing failed."},
        {":LIST:DATA #10", "-ERR -200, \"Execution error\"", "Error: -200, Parsing failed."},
        {":LIST:DATA 12", "-ERR -104, \"Data type error\"", "Error: -104, Parsing failed."},
    };
    for (const auto& c : cases) expectError(c.message, c.reply, c.queue);
    // None of the refused messages stored a step.
    EXPECT_EQ(listData(), "") << "nothing was stored";
}

TEST_F(ListCommands, BlockOf4096StepsInAndOut)
{
    const std::string bytes = recordsOf(steps(4096));
    // 4096 records of 16 bytes fill the table exactly.
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(sendBlock(":LIST:DATA", bytes), "+OK");
    EXPECT_EQ(listData(), bytes);
    EXPECT_EQ(reg(kStepWord), 0x7000u | 4095u) << "the table reached the engine (last, advance)";
    EXPECT_EQ(ask(":LIST:DEF? 4096"), "4096, 5095000000.000000, -56.250000, 1, 1, 0.005095;+OK");

    // A full table stores nothing more, a new list neither: it must be deleted first.
    expectError(":LIST:DEF 1,1e9,0,1,0,0.001", "-ERR -221, \"Settings conflict\"",
                "Error: -221, frequency list is full");
    // A block load is refused on a full table just as a single definition is.
    expectError(":LIST:DATA " + blockOf(recordsOf(steps(1))), "-ERR -221, \"Settings conflict\"",
                "Error: -221, frequency list is full");
    // Deleting everything is what lets the next load through.
    EXPECT_EQ(ask(":LIST:DEL:ALL"), "+OK");
    EXPECT_EQ(listData(), "");
    EXPECT_EQ(sendBlock(":LIST:DATA", recordsOf(steps(1))), "+OK");
    EXPECT_EQ(listData(), recordsOf(steps(1)));
}

TEST_F(ListCommands, BlockRecordsRefusedOrSkipped)
{
    // Step number 0 and a number beyond the count are skipped; the others are stored.
    std::vector<Record> records = steps(4);
    // Step 0 and step 9, which is beyond the four records, are skipped; the fourth record
    // renumbered to 2 is stored as step 2.
    records[1].step = 0;
    records[2].step = 9;
    records[3].step = 2;
    // The four extra bytes make no whole record and are dropped.
    EXPECT_EQ(sendBlock(":LIST:DATA", recordsOf(records) + "tail"), "+OK") << "a trailing part of a record is dropped";
    EXPECT_EQ(listData(), recordsOf({records[0], records[3]}));

    const struct {
        const char* what;
        Record third;
        const char* queue;
    } refusals[] = {
        {"frequency", Record{3, 40000000000001ull, 0, false, false, 1000}, "Error: -222, Frequency out of range"},
        {"power", Record{3, 3000000000000ull, 2001, false, false, 1000}, "Error: -222, Power out of range"},
        {"power below", Record{3, 3000000000000ull, -9001, false, false, 1000}, "Error: -222, Power out of range"},
    };
    // In each case the third record is out of range, so the block is refused at that record.
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        std::vector<Record> block = steps(4);
        block[2] = c.third;
        expectError(":LIST:DATA " + blockOf(recordsOf(block)), "-ERR -222, \"Data out of range\"", c.queue);
        // The expected survivors are built without the last flag, since in the four-step block
        // neither of the first two is last; the fourth record is never stored.
        std::vector<Record> firstTwo = steps(2, false);
        EXPECT_EQ(listData(), recordsOf(firstTwo)) << "the records before the refused one stay";
    }
}

TEST_F(ListCommands, StartingAndStopping)
{
    // The refusals come in order: first no list, then output off.
    expectError(":LIST ON", "-ERR -221, \"Settings conflict\"", "Error: -221, no list defined");
    EXPECT_EQ(sendBlock(":LIST:DATA", recordsOf(steps(4))), "+OK");
    expectError(":LIST ON", "-ERR -221, \"Settings conflict\"", "Error: -221, RF output is OFF");
    EXPECT_EQ(ask(":OUTP ON"), "+OK");
    EXPECT_EQ(ask(":LIST:DIR UPD;:LIST:REV ON;:LIST:STAR 3"), "+OK");
    EXPECT_EQ(ask(":LIST ON"), "+OK");
    EXPECT_EQ(ask(":LIST?"), "1;+OK");
    EXPECT_EQ(reg(kEngineRun) & 1, 1u);
    EXPECT_EQ(reg(kDirection), 1u);
    EXPECT_EQ(reg(kReverse), 1u);
    // START 3 shows in the register as 2, so the register counts steps from 0.
    EXPECT_EQ(reg(kStartStep), 2u);
    EXPECT_EQ(ask(":LIST:STAR?"), "3;+OK");
    EXPECT_EQ(ask(":LIST ON"), "+OK") << "already on";
    // A start step beyond the four defined steps is answered OK, but the start stays at 3.
    EXPECT_EQ(ask(":LIST:STAR 9"), "+OK") << "beyond the list: accepted, not moved";
    EXPECT_EQ(ask(":LIST:STAR?"), "3;+OK");
    EXPECT_EQ(ask(":LIST:DIR NORM;:LIST:REV 0"), "+OK");
    EXPECT_EQ(reg(kDirection), 0u);
    EXPECT_EQ(reg(kReverse), 0u);
    // The engine stopped behind the list's back.
    EXPECT_EQ(ask(":DEB:REG " + std::to_string(kEngineRun) + ",0"), "+OK");
    expectError(":LIST OFF", "-ERR -221, \"Settings conflict\"", "Error: -221, CONFLICT: enable/disable failed");
    EXPECT_EQ(ask(":DEB:REG " + std::to_string(kEngineRun) + ",1"), "+OK");
    EXPECT_EQ(ask(":LIST OFF"), "+OK");
    EXPECT_EQ(ask(":LIST?"), "0;+OK");
    EXPECT_EQ(reg(kEngineRun) & 1, 0u);
    // Turning the output off stops a running list in the same message.
    EXPECT_EQ(ask(":LIST ON;:OUTP OFF;:LIST?"), "0;+OK") << "the output off stops the list";
}

TEST_F(ListCommands, DirectionReverseAndStartAreStashed)
{
    // The long form, the number 1 and the short form all select UPDown, and 0 selects NORMal
    // again.
    for (const char* upDown : {"UPDown", "1", "UPD"}) {
        SCOPED_TRACE(upDown);
        EXPECT_EQ(ask(std::string(":LIST:DIR ") + upDown), "+OK");
        EXPECT_EQ(ask(":LIST:DIR?"), "UPDown;+OK");
        EXPECT_EQ(ask(":LIST:DIR 0;:LIST:DIR?"), "NORMal;+OK");
    }
    // Storing setup 1 stashes the direction, reverse and start step under the names checked below.
    EXPECT_EQ(ask(":LIST:DIR 1;:LIST:REV ON;:LIST:STAR 7;:SYST:SET:STOR 1"), "+OK");
    EXPECT_EQ(stashed(1, "direction"), "UPDown");
    EXPECT_EQ(stashed(1, "reverse"), "1");
    EXPECT_EQ(stashed(1, "start_step"), "7");
    EXPECT_EQ(ask(":LIST:REV?;:LIST:DIR?"), "1;UPDown;+OK");
    // Recalling setup 1 restores UPDown and reverse on, overriding the changes made just before in
    // the same message.
    EXPECT_EQ(ask(":LIST:DIR NORM;:LIST:REV 0;:SYST:SET:REC 1;:LIST:REV?;:LIST:DIR?"), "1;UPDown;+OK");
}

TEST_F(ListCommands, DeletingSteps)
{
    EXPECT_EQ(sendBlock(":LIST:DATA", recordsOf(steps(4))), "+OK");
    // The list has four steps, so step 5 is refused.
    expectError(":LIST:DEL 5", "-ERR -600, \"User request\"", "Error: -600, step 5 not defined");
    EXPECT_EQ(ask(":LIST:DEL 2"), "+OK");
    std::vector<Record> left = steps(4);
    // After a delete the remaining steps are renumbered from 1, so the expected records are
    // renumbered the same way.
    left.erase(left.begin() + 1);
    for (uint16_t i = 0; i < left.size(); ++i) left[i].step = static_cast<uint16_t>(i + 1);
    EXPECT_EQ(listData(), recordsOf(left));
    EXPECT_EQ(ask(":LIST:DEL 3"), "+OK");
    // After deleting the last step, step 2 is the original third record (1002 MHz, -79.5 dBm, no
    // advance) and now reads back with the last flag set.
    EXPECT_EQ(ask(":LIST:DEF? 2"), "2, 1002000000.000000, -79.500000, 1, 0, 0.001003;+OK");
    // An empty list answers "#10".
    EXPECT_EQ(ask(":LIST:DEL:ALL;:LIST:DATA?"), "#10;+OK");
}

TEST_F(ListCommands, ReadBackTruncates)
{
    // 19.99 dBm is stored as a float and comes back as 1998; 123 us comes back as 122.
    EXPECT_EQ(sendBlock(":LIST:DATA", bytesOf(Record{1, 1000000000000ull, 1999, true, false, 123})), "+OK");
    // The power goes through a float and the dwell through the double round trip, and both come
    // back one lower.
    EXPECT_EQ(listData(), bytesOf(Record{1, 1000000000000ull, 1998, true, false, 122}));
}

TEST_F(ListCommands, StepQueryAsTheHostReadsIt)
{
    EXPECT_EQ(ask(":LIST:DEF 1,1e9,-10,1,0,0.001"), "+OK");
    EXPECT_EQ(ask(":LIST:DEF? 1"), "1, 1000000000.000000, -10.000000, 1, 0, 0.001;+OK");
    // With the :SOUR prefix the first answer still starts with the step's fields, which is where
    // the host begins reading.
    EXPECT_EQ(ask(":SOUR:LIST:DEF? 1;:LIST:DEF? 1").find("1, 1000000000"), 0u);
}

}  // namespace
}  // namespace bsp_server_test

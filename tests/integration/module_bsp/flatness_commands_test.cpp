// Flatness correction through module_scpi_server on the simulated module with the sample
// calibration: editing and querying the list, the value and brackets in each mode, blocks in
// and out, the 2047-point limit, refused input that changes nothing, when the level is applied
// again, and the correction in the level chain.
#include <gtest/gtest.h>

#include "bsp_server.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bsp_server_test {
namespace {

// Records of the blocks: one little-endian word, frequency in bits 0-47, hundredths of a dB above.
std::string records(const std::vector<std::pair<uint64_t, uint16_t>>& points)
{
    // Collects the records back to back, eight bytes each, so n points give 8n bytes and a block
    // carries no separator between records.
    std::string bytes;
    for (const auto& [hz, hundredths] : points) {
        // The shift binds tighter than the OR, so the correction lands in bits 48-63 above the
        // frequency; 1 GHz with 100 hundredths gives 1000000000 | 100 << 48.
        const uint64_t word = hz | static_cast<uint64_t>(hundredths) << 48;
        // Byte i takes bits 8i to 8i+7 of the word, lowest byte first, which is the little-endian
        // order the server reads.
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(word >> (8 * i)));
    }
    return bytes;
}

// `count` points 1 MHz apart from 100 MHz, 0.01 dB each.
std::string ascendingRecords(size_t count)
{
    std::vector<std::pair<uint64_t, uint16_t>> points;
    // Rising by 1 MHz keeps the frequencies strictly ascending, which the server requires of a
    // block; with 2046 points the last is 100 MHz + 2045 MHz = 2145 MHz, as the 2047-point test
    // expects.
    for (size_t i = 0; i < count; ++i) points.emplace_back(100000000 + i * 1000000, 1);
    return records(points);
}

// Builds a definite-length block: '#', the count of length digits, the length, then the bytes; 16
// bytes give "#216" and no bytes give "#10".
std::string block(const std::string& bytes)
{
    // The length is written in decimal, so its own digit count is the single digit after '#'.
    const std::string length = std::to_string(bytes.size());
    return "#" + std::to_string(length.size()) + length + bytes;
}

class FlatnessCommands : public BspServer {
protected:
    void SetUp() override
    {
        // The slot is configured before start() so the server finds it when it comes up, and an
        // ASSERT in SetUp stops the test if the server does not start.
        module().slot('O', "40G,LP");
        ASSERT_TRUE(start());
    }
    // Each test ends with this so that an error left in the queue by an earlier step fails the
    // test.
    void expectNoError() { EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK"); }
    // The two points of the examples: 1 GHz with 1.00 dB and 2 GHz with 3.00 dB.
    void addTwoPoints()
    {
        // The higher frequency goes in first: the list is kept in frequency order, so the 1 GHz
        // point still becomes index 1, and both the short and the :SOUR-prefixed forms are
        // covered.
        ASSERT_EQ(ask(":CORR:FLAT:POINT:ADD 2000000000,3"), "+OK");
        ASSERT_EQ(ask(":SOUR:CORR:FLAT:POINT:ADD 1000000000,1.0"), "+OK");
    }
};

TEST_F(FlatnessCommands, AddReplaceAndDeletePoints)
{
    // The starting state: an empty list named UNTITLED, correction off and interpolation mode.
    EXPECT_EQ(ask(":CORR:FLAT:POINT:COUN?;:CORR:FLAT:NAME?;:CORR:FLAT?;:CORR:FLAT:MODE?"),
              "0;UNTITLED;0;INTerpolation;+OK");
    addTwoPoints();
    EXPECT_EQ(ask(":CORR:FLAT:POINT:COUN?"), "2;+OK");
    EXPECT_EQ(ask(":CORR:FLAT:POINT:DATA? 1;:CORR:FLAT:POINT:DATA? 2"), "1000000000,1.000000;2000000000,3.000000;+OK");

    // At a frequency already held only the correction changes.
    EXPECT_EQ(ask(":CORR:FLAT:POINT:ADD 1000000000,1.5"), "+OK");
    // The count stays 2 because a frequency already in the list replaces that point instead of
    // adding one.
    EXPECT_EQ(ask(":CORR:FLAT:POINT:COUN?;:CORR:FLAT:POINT:DATA? 1"), "2;1000000000,1.500000;+OK");
    // 1.5 GHz falls between the two held points, so it becomes index 2 and the 2 GHz point moves
    // to index 3; indices are 1-based and follow frequency order.
    EXPECT_EQ(ask(":CORR:FLAT:POINT:ADD 1500000000,20"), "+OK");
    EXPECT_EQ(ask(":CORR:FLAT:POINT:DATA? 2;:CORR:FLAT:POINT:COUN?"), "1500000000,20.000000;3;+OK");

    // Deleting index 1 shifts the remaining points down by one, so 1.5 GHz becomes index 1.
    EXPECT_EQ(ask(":CORR:FLAT:POINT:DEL 1"), "+OK");
    EXPECT_EQ(ask(":CORR:FLAT:POINT:COUN?;:CORR:FLAT:POINT:DATA? 1;:CORR:FLAT:POINT:DATA? 2"),
              "2;1500000000,20.000000;2000000000,3.000000;+OK");

    // The default empties the list and the mode, not the enable flag.
    ASSERT_EQ(ask(":CORR:FLAT:MODE HIGH;:CORR:FLAT ON"), "+OK");
    EXPECT_EQ(ask(":CORR:FLAT:DEF"), "+OK");
    // The enable flag still reads 1 even though no points are left.
    EXPECT_EQ(ask(":CORR:FLAT:POINT:COUN?;:CORR:FLAT:MODE?;:CORR:FLAT?"), "0;INTerpolation;1;+OK");
    expectNoError();
}

TEST_F(FlatnessCommands, ValuesAndBracketsInEachMode)
{
    addTwoPoints();
    // A bracket is the lower point and the upper point; below the first point both are the first,
    // and at or above the last point both are the last.
    const std::string below = "1000000000,1.000000,1000000000,1.000000";
    const std::string between = "1000000000,1.000000,2000000000,3.000000";
    const std::string atAndAbove = "2000000000,3.000000,2000000000,3.000000";
    const struct {
        const char* mode;
        const char* frequency;
        const char* value;
        // A reference is safe here because the three bracket strings outlive the array.
        const std::string& brackets;
    } cases[] = {
        {"INTerpolation", "0.5e9", "0.000000", below}, {"INT", "1.5e9", "2.000000", between},
        {"INT", "2e9", "3.000000", atAndAbove},        {"INT", "2.5e9", "0.000000", atAndAbove},
        {"LOWer", "0.5e9", "0.000000", below},         {"LOW", "1.5e9", "1.000000", between},
        {"LOW", "2.5e9", "3.000000", atAndAbove},      {"HIGHer", "0.5e9", "1.000000", below},
        {"HIGH", "1.5e9", "3.000000", between},        {"HIGH", "2e9", "3.000000", atAndAbove},
        {"HIGH", "2.5e9", "0.000000", atAndAbove},
    };
    // Interpolation at 1.5 GHz gives the linear midpoint (1 + 3) / 2 = 2 dB. Outside the held
    // range it gives 0, as LOW does below the first point and HIGH does above the last point.
    // Otherwise LOW takes the lower bracket's value and HIGH the upper.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " at " + c.frequency);
        // The mode and frequency share one message, and the chain answers a single "+OK" when
        // every part succeeds.
        ASSERT_EQ(ask(std::string(":CORR:FLAT:MODE ") + c.mode + ";:FREQ " + c.frequency), "+OK");
        // Answered while the correction is off.
        EXPECT_EQ(ask(":CORR:FLAT:VAL?;:CORR:FLAT:BRAC?"), std::string(c.value) + ";" + c.brackets + ";+OK");
    }
    // Short forms and lower case are accepted, and the query always answers with the long form,
    // with the short form in capitals.
    const struct {
        const char* mode;
        const char* answer;
    } modes[] = {{"LOW", "LOWer"}, {"HIGHer", "HIGHer"}, {"interpolation", "INTerpolation"}};
    for (const auto& m : modes) {
        ASSERT_EQ(ask(std::string(":CORR:FLAT:MODE ") + m.mode), "+OK");
        EXPECT_EQ(ask(":CORR:FLAT:MODE?"), std::string(m.answer) + ";+OK");
    }

    // One point brackets every frequency to itself.
    ASSERT_EQ(ask(":CORR:FLAT:POINT:DEL 1"), "+OK");
    // After the delete only 2 GHz with 3 dB is left. LOW gives 0 below it and 3 at or above it,
    // HIGH gives 3 at or below it and 0 above it, and the brackets are that point twice.
    const struct {
        const char* mode;
        const char* frequency;
        const char* value;
    } onePoint[] = {
        {"LOW", "1.5e9", "0.000000"},  {"LOW", "2e9", "3.000000"},  {"LOW", "2.5e9", "3.000000"},
        {"HIGH", "1.5e9", "3.000000"}, {"HIGH", "2e9", "3.000000"}, {"HIGH", "2.5e9", "0.000000"},
    };
    for (const auto& c : onePoint) {
        SCOPED_TRACE(std::string("one point, ") + c.mode + " at " + c.frequency);
        ASSERT_EQ(ask(std::string(":CORR:FLAT:MODE ") + c.mode + ";:FREQ " + c.frequency), "+OK");
        EXPECT_EQ(ask(":CORR:FLAT:VAL?;:CORR:FLAT:BRAC?"), std::string(c.value) + ";" + atAndAbove + ";+OK");
    }
    expectNoError();
}

TEST_F(FlatnessCommands, BlocksInAndOut)
{
    // An empty list answers as an empty block, "#10".
    EXPECT_EQ(ask(":CORR:FLAT:DATA?"), "#10;+OK");

    // Two whole records; the last 4 bytes are no record.
    const std::string two = records({{1000000000, 100}, {2000000000, 300}});
    // 16 bytes of records plus 4 extra give "#220". The trailing part that makes no whole 8-byte
    // record is dropped without an error.
    EXPECT_EQ(ask(":CORR:FLAT:DATA " + block(two + "\x01\x02\r\n")), "+OK");
    // Loading a block leaves the name UNTITLED.
    EXPECT_EQ(ask(":CORR:FLAT:POINT:COUN?;:CORR:FLAT:NAME?"), "2;UNTITLED;+OK");
    // 300 hundredths in the record reads back as 3 dB.
    EXPECT_EQ(ask(":CORR:FLAT:POINT:DATA? 2"), "2000000000,3.000000;+OK");
    // Only the two whole records come back, so the answer is "#216".
    EXPECT_EQ(ask(":CORR:FLAT:DATA?"), block(two) + ";+OK");

    // More than 2048 records: the first 2048 are taken.
    const std::string many = ascendingRecords(2050);
    EXPECT_EQ(ask(":CORR:FLAT:DATA " + block(many)), "+OK");
    // The truncation shows only in the server's printed output, not as an error in the queue.
    EXPECT_TRUE(m_server.waitForOutput("only 2048 points loaded out of 2050"));
    EXPECT_EQ(ask(":CORR:FLAT:POINT:COUN?"), "2048;+OK");
    // The kept part is the first 2048 * 8 = 16384 bytes, in the order they were sent.
    EXPECT_EQ(ask(":CORR:FLAT:DATA?"), block(many.substr(0, 2048 * 8)) + ";+OK");
    expectNoError();
}

TEST_F(FlatnessCommands, AddingStopsAt2047Points)
{
    // Starts one below the add limit, with points from 100 MHz to 2145 MHz.
    ASSERT_EQ(ask(":CORR:FLAT:DATA " + block(ascendingRecords(2046))), "+OK");
    // 50 kHz is the lowest frequency accepted, so it goes to index 1 and the list reaches 2047
    // points.
    EXPECT_EQ(ask(":CORR:FLAT:POINT:ADD 50000,2"), "+OK");
    EXPECT_EQ(ask(":CORR:FLAT:POINT:COUN?;:CORR:FLAT:POINT:DATA? 1"), "2047;50000,2.000000;+OK");
    // 40 GHz is the top of the accepted range, so this refusal comes from the point count and not
    // from the frequency.
    EXPECT_EQ(ask(":CORR:FLAT:POINT:ADD 40000000000,2"), "-ERR -108, \"Parameter not allowed\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -108, exceeding maximum number of points;+OK");
    // The refused add changed nothing: the last point is still 2145 MHz with 0.01 dB.
    EXPECT_EQ(ask(":CORR:FLAT:POINT:COUN?;:CORR:FLAT:POINT:DATA? 2047"), "2047;2145000000,0.010000;+OK");
    // A full list still takes a new correction at a frequency it holds.
    EXPECT_EQ(ask(":CORR:FLAT:POINT:ADD 50000,4"), "+OK");
    EXPECT_EQ(ask(":CORR:FLAT:POINT:COUN?;:CORR:FLAT:POINT:DATA? 1"), "2047;50000,4.000000;+OK");
    expectNoError();
}

TEST_F(FlatnessCommands, RefusedInputChangesNothing)
{
    addTwoPoints();
    ASSERT_EQ(ask(":CORR:FLAT:MODE LOW"), "+OK");
    // A snapshot of the list as a block, compared after all refusals to show that none of them
    // changed it.
    const std::string list = ask(":CORR:FLAT:DATA?");
    const char* const missing = "-ERR -109, \"Missing parameter\"";
    const char* const outOfRange = "-ERR -222, \"Data out of range\"";
    const char* const badBlock = "-ERR -200, \"Execution error\"";
    // Each case gives the reply to the refused message and the text it leaves in the error queue;
    // these texts are compared verbatim.
    const struct {
        std::string message;
        const char* reply;
        const char* queue;
    } cases[] = {
        {":CORR:FLAT", missing, "Error: -109, Failed to retrieve param enable"},
        {":CORR:FLAT:POINT:ADD", missing, "Error: -109, Failed to retrieve param frequency"},
        {":CORR:FLAT:POINT:ADD 3000000000", missing, "Error: -109, Failed to retrieve param power"},
        {":CORR:FLAT:POINT:ADD 49999,1", outOfRange, "Error: -222, param frequency out off boundaries"},
        {":CORR:FLAT:POINT:ADD 40000000001,1", outOfRange, "Error: -222, param frequency out off boundaries"},
        // A record holds no negative correction: refused, never stored as 0.
        {":CORR:FLAT:POINT:ADD 3000000000,-2.5", outOfRange, "Error: -222, param power out off boundaries"},
        {":CORR:FLAT:POINT:ADD 3000000000,20.5", outOfRange, "Error: -222, param power out off boundaries"},
        {":CORR:FLAT:POINT:ADD 3000000000,NAN", "-ERR -224, \"Illegal parameter value\"",
         "Error: -224, Failed to retrieve param power"},
        {":CORR:FLAT:POINT:DATA?", missing, "Error: -109, Failed to retrieve param index"},
        {":CORR:FLAT:POINT:DATA? 0", outOfRange, "Error: -222, index exceeding number of points"},
        {":CORR:FLAT:POINT:DATA? 3", outOfRange, "Error: -222, index exceeding number of points"},
        {":CORR:FLAT:POINT:DEL", missing, "Error: -109, Failed to retrieve param index"},
        {":CORR:FLAT:POINT:DEL 0", outOfRange, "Error: -222, param index out off boundaries"},
        {":CORR:FLAT:POINT:DEL 2048", outOfRange, "Error: -222, param index out off boundaries"},
        {":CORR:FLAT:POINT:DEL 3", outOfRange, "Error: -222, index exceeding number of points"},
        {":CORR:FLAT:MODE", missing, "Error: -109, Failed to retrieve param mode"},
        {":CORR:FLAT:MODE MIDDle", "-ERR -224, \"Illegal parameter value\"",
         "Error: -224, Failed to retrieve param mode"},
        {":CORR:FLAT:DATA", missing, "Error: -109, Parsing failed."},
        {":CORR:FLAT:DATA #10", badBlock, "Error: -200, Parsing failed."},
        // Frequencies that do not strictly rise would give wrong brackets.
        {":CORR:FLAT:DATA " + block(records({{2000000000, 100}, {1000000000, 300}})), badBlock,
         "Error: -200, Parsing failed."},
        {":CORR:FLAT:DATA " + block(records({{1000000000, 100}, {1000000000, 300}})), badBlock,
         "Error: -200, Parsing failed."},
    };
    // Each refusal leaves exactly one queue entry: one read returns it, and expectNoError shows
    // that nothing else is left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ask(c.message), c.reply);
        EXPECT_EQ(ask(":SYST:ERR?"), std::string(c.queue) + ";+OK");
        expectNoError();
    }
    // The mode stays LOW and correction stays off after all the refusals.
    EXPECT_EQ(ask(":CORR:FLAT:DATA?"), list);
    EXPECT_EQ(ask(":CORR:FLAT:POINT:COUN?;:CORR:FLAT:MODE?;:CORR:FLAT?"), "2;LOWer;0;+OK");
}

TEST_F(FlatnessCommands, LevelAppliedAgainOnChanges)
{
    // The output is on and the frequency is at 3 GHz so that a level is actually set, which puts a
    // known value in the RF path register.
    ASSERT_EQ(ask(":OUTP 1;:FREQ 3e9;:POW -20"), "+OK");
    // The value that applying the level writes; finding it again after the scribble means the
    // level was applied again.
    const uint32_t path = reg(kRfPath);
    // Writes 1 into the RF path register through the debug command. A later read of 1 means the
    // level was not applied again, and a read equal to path means it was.
    const std::string scribble = ":DEB:REG " + std::to_string(kRfPath) + ",1";

    // Switching always applies the level again, also when refused for want of points.
    ASSERT_EQ(ask(scribble), "+OK");
    // Refused because the list has no points, yet the register check below shows the level was
    // applied anyway.
    EXPECT_EQ(ask(":CORR:FLAT ON"), "-ERR -221, \"Settings conflict\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -221, no corretion points loaded;+OK");
    EXPECT_EQ(ask(":CORR:FLAT?"), "0;+OK");
    EXPECT_EQ(reg(kRfPath), path);

    // With the correction off, changing the list leaves the level alone.
    ASSERT_EQ(ask(scribble), "+OK");
    // Adding a point, changing the mode and restoring the default all happen while correction is
    // off, so the register keeps the scribbled 1.
    EXPECT_EQ(ask(":CORR:FLAT:POINT:ADD 3000000000,0;:CORR:FLAT:MODE LOW;:CORR:FLAT:DEF"), "+OK");
    EXPECT_EQ(reg(kRfPath), 1u);
    // Switching off applies the level again even when correction was already off.
    EXPECT_EQ(ask(":CORR:FLAT OFF"), "+OK");
    EXPECT_EQ(reg(kRfPath), path);

    // With it on, every change applies the level again.
    ASSERT_EQ(ask(":CORR:FLAT:POINT:ADD 3000000000,0;:CORR:FLAT ON"), "+OK");
    // Covers every kind of list change: add, delete (index 2 is the 4 GHz point), mode, block load
    // and default. The last one leaves the list empty.
    const std::string changes[] = {
        ":CORR:FLAT:POINT:ADD 4000000000,0",
        ":CORR:FLAT:POINT:DEL 2",
        ":CORR:FLAT:MODE HIGH",
        ":CORR:FLAT:DATA " + block(records({{3000000000, 0}})),
        ":CORR:FLAT:DEF",
    };
    for (const std::string& change : changes) {
        SCOPED_TRACE(change);
        ASSERT_EQ(ask(scribble), "+OK");
        EXPECT_EQ(ask(change), "+OK");
        EXPECT_EQ(reg(kRfPath), path);
    }
    // A refused delete applies it too.
    ASSERT_EQ(ask(scribble), "+OK");
    // The list is empty after the default, so index 1 is out of range.
    EXPECT_EQ(ask(":CORR:FLAT:POINT:DEL 1"), "-ERR -222, \"Data out of range\"");
    EXPECT_EQ(reg(kRfPath), path);
    EXPECT_EQ(ask(":CORR:FLAT?"), "1;+OK");  // on with no points: no correction
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -222, index exceeding number of points;+OK");
    expectNoError();
}

TEST_F(FlatnessCommands, CorrectionRaisesTheLevel)
{
    // -17.5 dBm is the level that -20 dBm plus a 2.5 dB correction should give, so its registers
    // are the expected corrected result.
    ASSERT_EQ(ask(":OUTP 1;:FREQ 3e9;:POW -17.5"), "+OK");
    const std::vector<uint32_t> raised = levelRegisters();
    ASSERT_EQ(ask(":POW -20"), "+OK");
    const std::vector<uint32_t> plain = levelRegisters();
    // The two levels must differ in the registers, or the comparisons below could not tell a
    // corrected level from a plain one.
    ASSERT_NE(raised, plain);

    ASSERT_EQ(ask(":CORR:FLAT:POINT:ADD 3000000000,2.5"), "+OK");
    // Adding a point while correction is off leaves the registers at the plain level.
    EXPECT_EQ(levelRegisters(), plain);
    EXPECT_EQ(ask(":CORR:FLAT ON"), "+OK");
    EXPECT_EQ(levelRegisters(), raised);
    // The power query still reports the requested -20 dBm, not the corrected level.
    EXPECT_EQ(ask(":POW?;:CORR:FLAT:VAL?"), "-20;2.500000;+OK");
    EXPECT_EQ(ask(":CORR:FLAT OFF"), "+OK");
    // Switching off goes back to the uncorrected registers.
    EXPECT_EQ(levelRegisters(), plain);
    expectNoError();
}

}  // namespace
}  // namespace bsp_server_test

/*
 * Tests ChannelRecords, which creates the shared channel records object under the current root.
 * Each test checks it through a separate reader mapping and through the helper's own accessors.
 * The checks cover record layout and default contents, raw sizes that hold partial records, the
 * absence of a root, number ranges per stored type, text cutting and terminators, and refused
 * channels and elements.
 */
#include "testsupport/channel_records.h"

#include "host_utils/channel_records.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using kavri::ChannelRecordsMap;
using kavri::ChannelRecordsObject;
using kavri::testsupport::ChannelRecords;

// What the GUI sees: the reader helper's mapping of this root's object.
ChannelRecordsMap readerView()
{
    // A separate reader mapping of the standard object, so the checks see the bytes as another
    // process would, not through the writer's own view.
    return ChannelRecordsMap::openForReading(ChannelRecordsObject::standard());
}

std::string textAt(const ChannelRecordsMap& map, size_t offset)
{
    const char* at = static_cast<const char*>(map.data()) + offset;
    // Reads at most 32 bytes and stops at the first NUL.
    return std::string(at, ::strnlen(at, 32));
}

TEST(ChannelRecords, PortableRecordsAsTheReaderSeesThem)
{
    // Each channel count gets a fresh root, so the objects made in one pass cannot affect the
    // next.
    for (uint32_t channels = 1; channels <= 4; ++channels) {
        kavri::testsupport::TempRoot root;
        std::string error;
        const auto records = ChannelRecords::create(channels, &error);
        ASSERT_NE(records, nullptr) << error;
        EXPECT_EQ(records->path(), root.file("dev/shm/kavriData"));

        const ChannelRecordsMap view = readerView();
        ASSERT_TRUE(view.mapped());
        EXPECT_EQ(view.size(), channels * 1816u);
        EXPECT_EQ(view.channels(), channels);
        for (uint32_t channel = 1; channel <= channels; ++channel) {
            // Channel numbers start at 1, and records are 1816 bytes apart; for example channel 3
            // starts at byte 3632.
            const size_t record = (channel - 1) * 1816u;
            EXPECT_EQ(textAt(view, record + 1168), "ZRX6535P");                         // SYSTEM.Model
            // The default serial ends in the channel number; channel 3 gives "230003".
            EXPECT_EQ(textAt(view, record + 1200), "23000" + std::to_string(channel));  // SYSTEM.Serial
            EXPECT_EQ(textAt(view, record + 1632), "5025");                             // SYSTEM.Port
            int32_t state = 0;
            // memcpy reads the field without assuming the mapping's alignment.
            std::memcpy(&state, static_cast<const char*>(view.data()) + record + 4, sizeof state);
            EXPECT_EQ(state, 1) << "CHANNEL.State On";
            const KAVRI_CONFIG copy = records->record(channel);
            EXPECT_EQ(copy.ANALOGOUTPUT.FrequencyMax, 20e9);
            EXPECT_EQ(copy.ANALOGOUTPUT.PowerMin, -20.0);
            EXPECT_STREQ(copy.SYSTEM.Options, "20G,MOD,PLS,PAT,BAT");
        }
    }
}

TEST(ChannelRecords, RawSizesCountWholeRecordsOnly)
{
    struct Case {
        size_t bytes;
        uint32_t channels;
    };
    // Only whole records count as channels: 1000 bytes gives 0, 3000 gives 1 with 1184 bytes left
    // over, and 1816 gives exactly 1. Raw objects are all zero bytes.
    for (const Case& c : {Case{1000, 0}, Case{3000, 1}, Case{5 * 1816, 5}, Case{1816, 1}}) {
        kavri::testsupport::TempRoot root;
        const auto records = ChannelRecords::createRaw(c.bytes);
        ASSERT_NE(records, nullptr);
        EXPECT_EQ(records->channels(), c.channels);
        const ChannelRecordsMap view = readerView();
        ASSERT_TRUE(view.mapped());
        EXPECT_EQ(view.size(), c.bytes);
        EXPECT_EQ(view.channels(), c.channels) << c.bytes << " bytes";
        EXPECT_EQ(std::string(static_cast<const char*>(view.data()), c.bytes), std::string(c.bytes, '\0'));
    }
    kavri::testsupport::TempRoot root;
    // After the raw cases, a normal five-channel object shows that the reader counts records and
    // that the last record also gets the default model.
    const auto five = ChannelRecords::create(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(readerView().channels(), 5u);
    EXPECT_EQ(five->text(5, LDT_INF_MODEL), "ZRX6535P");
}

TEST(ChannelRecords, WithoutARootNothingIsMade)
{
    kavri::testsupport::ScopedEnv noRoot("KAVRI_ROOT", nullptr);
    std::string error;
    // Expects create to return null, with an error naming channel records, while noRoot holds
    // KAVRI_ROOT at nullptr.
    EXPECT_EQ(ChannelRecords::create(1, &error), nullptr);
    EXPECT_NE(error.find("channel records"), std::string::npos) << error;
}

struct NumberCase {
    KavriElement element;
    double value;
    bool stored;
};

// Each stored type takes what its field holds exactly, and nothing else.
TEST(ChannelRecords, NumbersByStoredType)
{
    kavri::testsupport::TempRoot root;
    const auto records = ChannelRecords::create(2);
    ASSERT_NE(records, nullptr);
    // The ranges tested: the output switch takes only 0 and 1; the trigger count takes negative
    // whole numbers but refuses fractions and 3e9; the modulation mask takes 0 to 4294967295 and
    // refuses both neighbours; a text element refuses any number.
    const NumberCase cases[] = {
        {LDT_RF_OUT, 1, true},       {LDT_RF_OUT, 0, true},
        {LDT_RF_OUT, 2, false},      {LDT_TRG_COUNT, -5, true},
        {LDT_TRG_COUNT, 1.5, false}, {LDT_TRG_COUNT, 3e9, false},
        {LDT_MODUL_CFG, 0xA0, true}, {LDT_MODUL_CFG, 4294967295.0, true},
        {LDT_MODUL_CFG, -1, false},  {LDT_MODUL_CFG, 4294967296.0, false},
        {LDT_FREQ, 2.5e9, true},     {LDT_PULS_WIDTH, 14.999999999999998, true},
        {LDT_BATT, 65535, true},     {LDT_INF_MODEL, 1, false},
    };
    for (const NumberCase& c : cases) {
        const double before = records->number(2, c.element);
        EXPECT_EQ(records->setNumber(2, c.element, c.value), c.stored) << c.element << " " << c.value;
        // A refused value must leave the element exactly as it was before the call.
        EXPECT_EQ(records->number(2, c.element), c.stored ? c.value : before) << c.element << " " << c.value;
    }
    const KAVRI_CONFIG copy = records->record(2);
    EXPECT_EQ(copy.ANALOGOUTPUT.Frequency, 2.5e9);
    EXPECT_EQ(copy.MODULATIONS.PulseMModeWidth, 14.999999999999998);
    EXPECT_EQ(copy.CHANNEL.modulateCfg, 4294967295u);
    EXPECT_EQ(copy.RUNMODE.TriggerCount, -5);
    // Of the output switch values tried, 1 and then 0 were stored and 2 was refused, so Off
    // remains.
    EXPECT_EQ(copy.ANALOGOUTPUT.RfOutput, Off);
    EXPECT_EQ(records->record(1).ANALOGOUTPUT.Frequency, 1e9) << "channel 1 untouched";
}

TEST(ChannelRecords, TextsAreCutAndKeepTheirTerminator)
{
    kavri::testsupport::TempRoot root;
    const auto records = ChannelRecords::create(1);
    ASSERT_NE(records, nullptr);
    const std::string longText(40, 'L');
    ASSERT_TRUE(records->setText(1, LDT_LIST_DEF, longText));
    // The 32-byte field keeps 31 characters and room for the terminator.
    EXPECT_EQ(records->text(1, LDT_LIST_DEF), longText.substr(0, 31));
    ASSERT_TRUE(records->setText(1, LDT_LIST_DEF, "xy"));
    const KAVRI_CONFIG copy = records->record(1);
    // A shorter text overwrites the whole field with zeros after it, rather than leaving bytes of
    // the 40-character text.
    EXPECT_EQ(std::string(copy.LIST.ListDefines, 32), "xy" + std::string(30, '\0')) << "no old bytes behind the text";
    EXPECT_FALSE(records->setText(1, LDT_FREQ, "1e9")) << "a number element";
    EXPECT_EQ(records->text(1, LDT_FREQ), "");
}

TEST(ChannelRecords, MissingChannelsAndElementsAreRefused)
{
    kavri::testsupport::TempRoot root;
    const auto records = ChannelRecords::create(2);
    ASSERT_NE(records, nullptr);
    // With 2 channels, 0 and 3 are both out of range. Writes are refused, and reads give 0 or a
    // zeroed record.
    for (uint32_t channel : {0u, 3u}) {
        EXPECT_FALSE(records->setNumber(channel, LDT_FREQ, 1)) << channel;
        EXPECT_FALSE(records->setText(channel, LDT_INF_MODEL, "x")) << channel;
        EXPECT_EQ(records->number(channel, LDT_FREQ), 0) << channel;
        EXPECT_EQ(records->record(channel).ANALOGOUTPUT.FrequencyMax, 0) << channel;
    }
    // -1, the element count itself and 1000 are all outside the element table.
    for (int element : {-1, KAVRI_ELEMENT_COUNT, 1000}) {
        EXPECT_FALSE(records->setNumber(1, static_cast<KavriElement>(element), 1)) << element;
        EXPECT_EQ(records->text(1, static_cast<KavriElement>(element)), "") << element;
    }
}

}  // namespace

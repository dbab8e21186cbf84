// Text to element and element to text, per stored type, on a record in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datakavri/datakavri.h"
#include "instrument_sdk/ChannelElements.h"

namespace {

// The record filled with a pattern, so any byte a conversion touches shows.
struct Record {
    // Every byte starts as 0xA5, so any byte a conversion writes stands out; the serial test
    // relies on this when it expects byte 6 to still read 0xA5.
    Record() { std::memset(&config, 0xA5, sizeof config); }
    uint8_t* base() { return reinterpret_cast<uint8_t*>(&config); }
    // Copies the whole object, padding included, so before/after comparisons cover every byte and
    // not just the named fields.
    std::vector<uint8_t> bytes() const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&config);
        return std::vector<uint8_t>(p, p + sizeof config);
    }
    // The std::string is built from the char array, so it ends at the first zero byte that
    // format_element_value wrote; a failed format is reported but still returns whatever the
    // buffer holds.
    std::string render(const KavriElementData& row)
    {
        char text[64];
        EXPECT_TRUE(format_element_value(base(), row, text, sizeof text));
        return text;
    }
    KAVRI_CONFIG config;
};

// The element value indexes kavriMap directly, so it has to be a valid index into the map.
const KavriElementData& row(KavriElement element)
{
    return KavriData::kavriMap[element];
}

// Rows of the types today's map does not use, in fields of the right width.
constexpr KavriElementData kInt64Row{offsetof(KAVRI_CONFIG, ANALOGOUTPUT.Frequency), 1.0, TYPE_INT64, 8, eSendNone};
// The 8-byte integer rows reuse the 8-byte Frequency field and the 4-byte rows reuse 4-byte
// fields. kFloatTimeRow's factor of 1e9 stores seconds as nanoseconds: "0.000002" renders back as
// 2e-06, and "1e30" becomes 1e39, which is refused just as 1e39 is on kFloatRow.
constexpr KavriElementData kUint64Row{offsetof(KAVRI_CONFIG, ANALOGOUTPUT.Frequency), 1.0, TYPE_UINT64, 8, eSendNone};
constexpr KavriElementData kFloatRow{offsetof(KAVRI_CONFIG, CHANNEL.SetupNo), 1.0, TYPE_FLOAT, 4, eSendNone};
constexpr KavriElementData kFloatTimeRow{offsetof(KAVRI_CONFIG, CHANNEL.SetupNo), 1e9, TYPE_FLOAT, 4, eSendNone};
constexpr KavriElementData kUint32Row{offsetof(KAVRI_CONFIG, CHANNEL.modulateCfg), 1.0, TYPE_UINT32, 4, eSendNone};

// One parameter case: a map row or hand-made row, the text to store, and the exact text that
// rendering must give back.
struct Stored {
    const KavriElementData* row;
    const char* text;
    const char* rendered;  // null: the text is refused and the record keeps every byte
};

// Lets gtest name a failing case by its type, offset and text instead of dumping the struct's raw
// bytes.
void PrintTo(const Stored& c, std::ostream* os)
{
    *os << "type " << c.row->type << " at " << c.row->pos << ", \"" << c.text << "\"";
}

class ElementConversion : public ::testing::TestWithParam<Stored> {};

// An accepted text must render exactly as expected and may change only bytes in [pos, pos+size). A
// refused text must return false and leave every byte equal.
TEST_P(ElementConversion, StoresOnlyValuesOfItsTypeAndRendersThem)
{
    const Stored& c = GetParam();
    Record record;
    const std::vector<uint8_t> before = record.bytes();
    const bool stored = update_kavri_DB(record.base(), c.row, c.text);
    const std::vector<uint8_t> after = record.bytes();
    if (c.rendered == nullptr) {
        EXPECT_FALSE(stored);
        EXPECT_EQ(after, before);
        return;
    }
    // An ASSERT here stops the test before it renders a field that was never written.
    ASSERT_TRUE(stored);
    EXPECT_EQ(record.render(*c.row), c.rendered);
    // Nothing outside the field changed.
    for (size_t i = 0; i < after.size(); ++i) {
        if (i >= c.row->pos && i < c.row->pos + c.row->size) continue;
        ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
}

// Pointers into the live map: the frequency, power and delay rows feed the Double cases, the RF
// output row the Bool cases and the trigger count row the Integer cases.
const KavriElementData* const kFreq = &KavriData::kavriMap[LDT_FREQ];
const KavriElementData* const kPower = &KavriData::kavriMap[LDT_PWR];
const KavriElementData* const kDelay = &KavriData::kavriMap[LDT_TRG_DELAY];
const KavriElementData* const kRfOut = &KavriData::kavriMap[LDT_RF_OUT];
const KavriElementData* const kCount = &KavriData::kavriMap[LDT_TRG_COUNT];

// Blanks around the number and a leading '+' are accepted. Units, words, hex, non-finite values
// and partial exponents are refused. kDelay refuses "1e300" because in nanoseconds it would be
// 1e309, past the double range.
INSTANTIATE_TEST_SUITE_P(
    Double, ElementConversion,
    ::testing::Values(Stored{kFreq, "2e10", "20000000000"}, Stored{kFreq, " 2.5e9\t", "2500000000"},
                      Stored{kFreq, "+1000", "1000"}, Stored{kPower, "-80", "-80"}, Stored{kPower, "-12.25", "-12.25"},
                      Stored{kDelay, "0.000001", "1e-06"}, Stored{kDelay, "1.5", "1.5"},
                      // Values that need more than 12 digits keep every digit they need.
                      Stored{kFreq, "12345678901.234", "12345678901.234"}, Stored{kFreq, "0.1", "0.1"},
                      Stored{kPower, "-12.345678901234567", "-12.345678901234567"}, Stored{kFreq, "1.5GHz", nullptr},
                      Stored{kFreq, "MAX", nullptr}, Stored{kFreq, "", nullptr}, Stored{kFreq, "   ", nullptr},
                      Stored{kFreq, "12 34", nullptr}, Stored{kFreq, "nan", nullptr}, Stored{kFreq, "inf", nullptr},
                      Stored{kFreq, "-INFINITY", nullptr}, Stored{kFreq, "1e400", nullptr},
                      Stored{kDelay, "1e300", nullptr}, Stored{kFreq, "0x10", nullptr}, Stored{kFreq, "+-5", nullptr},
                      Stored{kFreq, "1e", nullptr}, Stored{kFreq, "5;", nullptr}));

// Case does not matter and 1/0 are accepted as well, but rendering always gives upper-case ON or
// OFF; "1.0", "2" and "yes" are refused.
INSTANTIATE_TEST_SUITE_P(Bool, ElementConversion,
                         ::testing::Values(Stored{kRfOut, "ON", "ON"}, Stored{kRfOut, "On", "ON"},
                                           Stored{kRfOut, "on", "ON"}, Stored{kRfOut, "on ", "ON"},
                                           Stored{kRfOut, " 1", "ON"}, Stored{kRfOut, "OFF", "OFF"},
                                           Stored{kRfOut, "oFf", "OFF"}, Stored{kRfOut, "0", "OFF"},
                                           Stored{kRfOut, "2", nullptr}, Stored{kRfOut, "ONX", nullptr},
                                           Stored{kRfOut, "O N", nullptr}, Stored{kRfOut, "", nullptr},
                                           Stored{kRfOut, "yes", nullptr}, Stored{kRfOut, "1.0", nullptr}));

// Fractions are cut toward zero (12.7 gives 12, -12.7 gives -12) and exponents are allowed. Each
// type accepts exactly its own limits, unsigned types refuse negatives, and "1e20" is above the
// uint64 maximum of about 1.8e19.
INSTANTIATE_TEST_SUITE_P(
    Integers, ElementConversion,
    ::testing::Values(Stored{kCount, "12", "12"}, Stored{kCount, "12.7", "12"}, Stored{kCount, "-12.7", "-12"},
                      Stored{kCount, "1e3", "1000"}, Stored{kCount, "2147483647", "2147483647"},
                      Stored{kCount, "-2147483648", "-2147483648"}, Stored{kCount, "2147483648", nullptr},
                      Stored{kCount, "-2147483649", nullptr}, Stored{kCount, "12abc", nullptr},
                      Stored{kCount, "99999999999999999999", nullptr}, Stored{&kUint32Row, "4294967295", "4294967295"},
                      Stored{&kUint32Row, "-1", nullptr}, Stored{&kUint32Row, "4294967296", nullptr},
                      Stored{&kInt64Row, "9223372036854775807", "9223372036854775807"},
                      Stored{&kInt64Row, "-9223372036854775808", "-9223372036854775808"},
                      Stored{&kInt64Row, "9223372036854775808", nullptr},
                      Stored{&kUint64Row, "18446744073709551615", "18446744073709551615"},
                      Stored{&kUint64Row, "-5", nullptr}, Stored{&kUint64Row, "1e20", nullptr}));

INSTANTIATE_TEST_SUITE_P(Float, ElementConversion,
                         ::testing::Values(Stored{&kFloatRow, "0.5", "0.5"}, Stored{&kFloatRow, "-3.25e2", "-325"},
                                           Stored{&kFloatTimeRow, "0.000002", "2e-06"},
                                           Stored{&kFloatRow, "1e39", nullptr}, Stored{&kFloatTimeRow, "1e30", nullptr},
                                           Stored{&kFloatRow, "0.5V", nullptr}));

// Reads the fields directly: a delay of 1e-6 s is stored as 1000.0, the frequency keeps its value,
// and "on" becomes the enum value On.
TEST(ElementConversion, TimesAreStoredInNanoseconds)
{
    Record record;
    ASSERT_TRUE(update_kavri_DB(record.base(), kDelay, "0.000001"));
    EXPECT_DOUBLE_EQ(record.config.RUNMODE.TriggerDelay, 1000.0);
    ASSERT_TRUE(update_kavri_DB(record.base(), kFreq, "2e10"));
    EXPECT_EQ(record.config.ANALOGOUTPUT.Frequency, 20000000000.0);
    ASSERT_TRUE(update_kavri_DB(record.base(), kRfOut, "on"));
    EXPECT_EQ(record.config.ANALOGOUTPUT.RfOutput, On);
}

// A 40-character text in the 32-byte Model field keeps 31 characters plus a terminator. Writing
// "xyz" over "abcdefgh" writes only four bytes, so the old "efgh" and its terminator stay behind.
TEST(ElementConversion, TextsAreCutToTheFieldAndKeepTheirTail)
{
    const KavriElementData& model = row(LDT_INF_MODEL);
    Record record;
    const std::string forty(40, 'x');
    ASSERT_TRUE(update_kavri_DB(record.base(), &model, forty.c_str()));
    EXPECT_EQ(std::string(record.config.SYSTEM.Model, 32), std::string(31, 'x') + '\0');
    EXPECT_EQ(record.render(model), std::string(31, 'x'));

    // Three characters over eight: the new text, its terminator, old characters 5 to 8.
    ASSERT_TRUE(update_kavri_DB(record.base(), &model, "abcdefgh"));
    ASSERT_TRUE(update_kavri_DB(record.base(), &model, "xyz"));
    EXPECT_EQ(std::string(record.config.SYSTEM.Model, 9), std::string("xyz\0efgh\0", 9));
    EXPECT_EQ(record.render(model), "xyz");

    // The empty text is accepted and writes just the terminator.
    ASSERT_TRUE(update_kavri_DB(record.base(), &model, ""));
    EXPECT_EQ(record.config.SYSTEM.Model[0], '\0');
    EXPECT_EQ(record.render(model), "");
}

// Even on a field full of 0xA5, storing "23001" sets byte 31 to zero, while byte 6, past the
// text's own terminator, stays untouched.
TEST(ElementConversion, AFieldWithoutTerminatorGetsOne)
{
    // An object left with garbage: the text ends inside the field, its last byte included.
    const KavriElementData& serial = row(LDT_INF_SERIAL);
    Record record;
    ASSERT_TRUE(update_kavri_DB(record.base(), &serial, "23001"));
    EXPECT_EQ(record.config.SYSTEM.Serial[31], '\0');
    EXPECT_EQ(record.render(serial), "23001");
    EXPECT_EQ(static_cast<uint8_t>(record.config.SYSTEM.Serial[6]), 0xA5);

    // A rendering of a garbage field stops at the field's end.
    Record garbage;
    // A field of 32 non-zero bytes renders as exactly 32 characters, so rendering never reads past
    // the field.
    const std::string text = garbage.render(serial);
    EXPECT_EQ(text.size(), 32u);
}

// A null record, row or text, or a type value of 8, returns false; the record keeps every byte and
// the output buffer keeps its old contents.
TEST(ElementConversion, NullArgumentsAndUnknownTypesWriteNothing)
{
    Record record;
    const std::vector<uint8_t> before = record.bytes();
    const KavriElementData unknown{0, 1.0, static_cast<ValueTypes>(8), 4, eSendNone};
    EXPECT_FALSE(update_kavri_DB(nullptr, kFreq, "1"));
    EXPECT_FALSE(update_kavri_DB(record.base(), nullptr, "1"));
    EXPECT_FALSE(update_kavri_DB(record.base(), kFreq, static_cast<const char*>(nullptr)));
    EXPECT_FALSE(update_kavri_DB(record.base(), &unknown, "1"));
    EXPECT_EQ(record.bytes(), before);

    char text[16] = "unchanged";
    EXPECT_FALSE(format_element_value(nullptr, *kFreq, text, sizeof text));
    EXPECT_FALSE(format_element_value(record.base(), *kFreq, nullptr, sizeof text));
    EXPECT_FALSE(format_element_value(record.base(), unknown, text, sizeof text));
    EXPECT_STREQ(text, "unchanged");
}

// With a bound of 5, at most 4 characters plus a terminator are written and bytes 5 to 7 keep '#'.
// A bound of 0 succeeds and writes nothing at all.
TEST(ElementConversion, RenderingStopsAtTheBufferSize)
{
    Record record;
    ASSERT_TRUE(update_kavri_DB(record.base(), kFreq, "2e10"));
    ASSERT_TRUE(update_kavri_DB(record.base(), &row(LDT_INF_MODEL), "ZR6391P-40"));
    for (const KavriElementData* element : {kFreq, &row(LDT_INF_MODEL), kRfOut}) {
        char text[8];
        std::memset(text, '#', sizeof text);
        ASSERT_TRUE(format_element_value(record.base(), *element, text, 5));
        EXPECT_LE(std::strlen(text), 4u);
        EXPECT_EQ(std::string(text + 5, 3), "###");
        EXPECT_TRUE(format_element_value(record.base(), *element, text + 7, 0));
        EXPECT_EQ(text[7], '#');
    }
}

}  // namespace

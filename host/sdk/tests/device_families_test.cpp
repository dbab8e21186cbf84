// The three families' models tables, factory identities and option tables as the settings
// store uses them: model lookup, the row a model gives the record, the factory option word,
// the option text, and the table the option-table query and "MXCT" copy out after a
// rendering.
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/DeviceFamilies.h"
#include "instrument_sdk/OptionTables.h"

#include "support/settings_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace OrvakElec::Kavri;
using Bytes = std::vector<uint8_t>;
using Table = std::array<optEntry_t, kOptionEntries>;

// Ties a family's models table, its factory defaults and its process-wide option table together,
// so one case can drive all three.
struct Family {
    const char* name;
    const sDevArch_t* models;
    const sDevDefaults_t* defaults;
    optEntry_t* options;
};

// Cases refer to families by position: 0 portable, 1 second line, 2 bench.
const Family kFamilies[] = {
    {"portable", g_portableModelsTable, &portable::g_devDefaults, optPortable_Tbl},
    {"second line", g_qtw4000ModelsTable, &qtw4000::g_devDefaults, optQtw4000_Tbl},
    {"bench", g_benchtopModelsTable, &benchtop::g_devDefaults, optBenchtop_Tbl},
};

// One entry's eight bytes as the table is sent.
Bytes entryBytes(uint8_t start, uint8_t width, uint8_t modify, uint8_t defaults, const char* symbol)
{
    // Layout of an entry: start bit, width, modify flag, current value, then the symbol in
    // zero-padded bytes 4 to 7; entryBytes(4,1,1,0,"MOD") gives 04 01 01 00 'M' 'O' 'D' 00.
    Bytes bytes = {start, width, modify, defaults, 0, 0, 0, 0};
    std::memcpy(bytes.data() + 4, symbol, std::strlen(symbol));
    return bytes;
}

// The option tables are process-wide and every rendering writes them: each test gets them as
// built and leaves them so.
class DeviceFamilies : public ::testing::Test {
protected:
    // optToString writes the current values into the shared tables, so each table is saved here
    // and copied back in TearDown.
    void SetUp() override
    {
        for (size_t f = 0; f < std::size(kFamilies); ++f)
            std::memcpy(m_saved[f].data(), kFamilies[f].options, sizeof m_saved[f]);
    }
    void TearDown() override
    {
        for (size_t f = 0; f < std::size(kFamilies); ++f)
            std::memcpy(kFamilies[f].options, m_saved[f].data(), sizeof m_saved[f]);
    }
    // A settings store on the bench's handler, looking models up in the given table.
    CPersistentData store(const sDevArch_t* models) { return CPersistentData(m_bench.handler.get(), models); }

    sdk_test::Bench m_bench;
    Table m_saved[std::size(kFamilies)];
};

TEST_F(DeviceFamilies, ModelNamesMatchWholeAndCaseSensitive)
{
    CPersistentData portable(m_bench.handler.get(), g_portableModelsTable);
    // Lookup is an exact, case-sensitive match, so the name's row is index 1 of the portable
    // table. setDeviceArch then copies vendor, product and frequency code 14 (20 GHz) into the
    // record.
    const sDevArch_t* row = portable.findModel("ZRX6535P");
    ASSERT_EQ(row, &g_portableModelsTable[1]);
    EXPECT_EQ(row->maxFrequency, 20000000000ULL);
    EXPECT_EQ(row->channelsNo, 1);
    EXPECT_EQ(row->protocol, DEV_USB);
    EXPECT_EQ(row->devProdType, PortableDevice);
    portable.setDeviceArch(row);
    const EEPROM_DEVICE_SETTINGS& s = *portable.getSettings();
    EXPECT_EQ(s.vendor_id, 0x6B1E);
    EXPECT_EQ(s.product_id, 0x6535);
    EXPECT_EQ(s.options & 0xF, 14) << "the frequency code of 20 GHz";
    EXPECT_EQ(s.maxCwFreq, INT64_C(20000000000));

    for (const char* other : {"ZRX6535", "ZRX6535PX", "zrx6535p", "ZRX6535p", "", "ZRX6535B"})
        EXPECT_EQ(portable.findModel(other), nullptr) << '"' << other << '"';
}

TEST_F(DeviceFamilies, EveryRowGivesItsFamilyAndFrequencyCode)
{
    const struct {
        const Family& family;
        size_t rows;
        int productType;
        uint32_t vendor;
    } cases[] = {
        {kFamilies[0], 4, PortableDevice, 0x6B1E},
        {kFamilies[1], 5, Qtw4000Device, 0x3C58},
        {kFamilies[2], 24, BenchtopDevice, 0x6B1E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family.name);
        CPersistentData s = store(c.family.models);
        size_t rows = 0;
        // Models tables end at a row whose model pointer is null; the loop counts the rows up to
        // it.
        for (const sDevArch_t* row = c.family.models; row->model; ++row, ++rows) {
            SCOPED_TRACE(row->model);
            EXPECT_EQ(s.findModel(row->model), row) << "each name is found at its own row";
            EXPECT_EQ(row->devProdType, c.productType);
            EXPECT_EQ(row->vendor, c.vendor);
            EXPECT_EQ(row->protocol, DEV_USB);
            s.setDeviceArch(row);
            const unsigned code = s.getSettings()->options & 0xF;
            // The record's low four bits hold the frequency code: 8 GHz gives 8, 14 GHz 13, 20 GHz
            // 14, 40 GHz 15, and anything else 0.
            EXPECT_EQ(code, row->maxFrequency == _8GHz    ? 8u
                            : row->maxFrequency == _14GHz ? 13u
                            : row->maxFrequency == _20GHz ? 14u
                            : row->maxFrequency == _40GHz ? 15u
                                                          : 0u);
            // For example, "ZRX6535B" has '5' at index 4 (20 GHz) and '5' at index 6 (one
            // channel), so its product is 0x65 high and 0x05 low; an 'R' at index 7 would make the
            // low byte 0xA5.
            if (c.productType == BenchtopDevice) {
                // "ZRX6<f>3<n><series>": f the frequency class, n the channel count.
                const std::string name(row->model);
                const char frequency = name[4];
                const char channels = name[6];
                EXPECT_EQ(row->maxFrequency, frequency == '3'   ? _14GHz
                                             : frequency == '5' ? _20GHz
                                             : frequency == '7' ? _40GHz
                                                                : _8GHz);
                EXPECT_EQ(row->channelsNo, channels == '5' ? 1 : channels == '6' ? 2 : 4);
                EXPECT_EQ(row->product >> 8, 0x60u + unsigned(frequency - '0'));
                EXPECT_EQ(row->product & 0xFF, (name[7] == 'R' ? 0xA0u : 0u) | unsigned(channels - '0'));
            } else {
                EXPECT_EQ(row->channelsNo, 1);
            }
        }
        EXPECT_EQ(rows, c.rows);
        const sDevArch_t& end = c.family.models[rows];
        EXPECT_EQ(end.maxFrequency + end.channelsNo + end.product + end.vendor, 0u) << "the end row is all zero";
    }
}

TEST_F(DeviceFamilies, FactoryIdentityAndOptionWord)
{
    const struct {
        const Family& family;
        const char* model;
        const char* company;
        uint16_t word;
    } cases[] = {
        {kFamilies[0], "ZRX6535P", "Orvak Electronics Ltd.", 0x0818},
        {kFamilies[1], "QTW-7320", "Wendmoor Veltronics Corp.", 0x0118},
        {kFamilies[2], "ZRX6535B", "Orvak Electronics Ltd.", 0x0098},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family.name);
        CPersistentData s = store(c.family.models);
        // Factory defaults fill the record with the family's model, company, serial, hardware
        // version and option word, computed from the family's option table.
        s.setFactoryDefault(c.family.defaults, c.family.options, kOptionEntries);
        const EEPROM_DEVICE_SETTINGS& record = *s.getSettings();
        EXPECT_EQ(record.options, c.word);
        EXPECT_STREQ(record.modelName, c.model);
        EXPECT_STREQ(record.description, c.company);
        EXPECT_STREQ(record.serialNum, "230000");
        EXPECT_EQ(record.hardwareVersion, 'D');
        EXPECT_NE(s.findModel(record.modelName), nullptr) << "the factory model is a row of its table";
    }
    // 0x0818 has bits 3, 4 and 11 set: the low four bits give frequencyOption 8, bit 4 is
    // modulation and bit 11 is the battery.
    const auto portable = optionBits<uOptions_portable_t>(0x0818);
    EXPECT_EQ(portable.frequencyOption, 8);
    EXPECT_EQ(portable.modulationPackage, 1);
    EXPECT_EQ(portable.bat, 1);
    EXPECT_EQ(portable.lowPower + portable.pulseGenerator + portable.emulatorPack + portable.pattern +
                  portable.ultraSwitch + portable.reserved + portable.reserved2,
              0);
    const auto second = optionBits<uOptions_qtw4000_t>(0x0118);
    EXPECT_EQ(second.frequencyOption, 8);
    EXPECT_EQ(second.modulationPackage, 1);
    EXPECT_EQ(second.bat, 1);
    EXPECT_EQ(second.fastSwitch + second.lowPower + second.pattern + second.ultraSwitch, 0);
    EXPECT_EQ(optionBits<uOptions_qtw4000_t>(0x0040).fastSwitch, 1);
    EXPECT_EQ(optionBits<uOptions_portable_t>(0x0400).ultraSwitch, 1);
}

// The text lists only set options: for 0x081E, low nibble 14 gives "20G" and bits 4 and 11 give
// MOD and BAT. For 0x0040, bit 6 falls in an empty portable entry and frequency code 0 gives no
// frequency text, so the result is empty.
TEST_F(DeviceFamilies, OptionTextOfEachFamily)
{
    const struct {
        const Family& family;
        uint16_t word;
        const char* text;
    } cases[] = {
        {kFamilies[0], 0x081E, "20G,MOD,BAT"},
        {kFamilies[0], 0x0FFF, "40G,MOD,PLS,LP,EMU,PAT,UFS,BAT"},
        {kFamilies[0], 0x0040, ""},
        {kFamilies[1], 0x07FC, "12G,MOD,PLS,FS,LP,BAT,PAT,UFS"},
        {kFamilies[2], 0xDFF8, "8G,MOD,PLS,FS,LP,EMU,PAT,UFS,FIL,ULN,EPR,ELP"},
        {kFamilies[2], 0x2000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CPersistentData s = store(c.family.models);
        EXPECT_EQ(s.optToString(c.family.options, kOptionEntries, c.word), c.text);
    }
}

TEST_F(DeviceFamilies, RenderingStoresTheCurrentValuesThatTheCopySends)
{
    CPersistentData s = store(g_portableModelsTable);
    auto defaults = [] {
        std::vector<int> column;
        for (const optEntry_t& entry : optPortable_Tbl) column.push_back(entry.defaults);
        return column;
    };
    // Rendering 0x0818 stores 8 in entry 0 and 1 in the MOD and BAT entries (indexes 1 and 8);
    // rendering 0 then clears every value.
    s.optToString(optPortable_Tbl, kOptionEntries, 0x0818);
    EXPECT_EQ(defaults(), (std::vector<int>{8, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    s.optToString(optPortable_Tbl, kOptionEntries, 0x0000);
    EXPECT_EQ(defaults(), std::vector<int>(16, 0));

    Bytes expected;
    const struct {
        uint8_t start;
        uint8_t width;
        const char* symbol;
    } entries[] = {{0, 4, ""},    {4, 1, "MOD"},  {5, 1, "PLS"},  {6, 0, ""},  {7, 1, "LP"}, {8, 1, "EMU"},
                   {9, 1, "PAT"}, {10, 1, "UFS"}, {11, 1, "BAT"}, {12, 0, ""}, {13, 0, ""},  {14, 0, ""},
                   {15, 0, ""},   {0, 0, ""},     {0, 0, ""},     {0, 0, ""}};
    // After the zero rendering every value byte is 0, and the modify flag is 1 exactly where the
    // width is non-zero.
    for (const auto& e : entries) {
        const Bytes bytes = entryBytes(e.start, e.width, e.width != 0 ? 1 : 0, 0, e.symbol);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(copyOptionTable(optPortable_Tbl, sizeof optPortable_Tbl), expected);
    // A null table copies out as an empty byte vector.
    EXPECT_TRUE(copyOptionTable(nullptr, 128).empty());
}

TEST_F(DeviceFamilies, EmptyEntriesCarryOnlyTheirFirstBit)
{
    const struct {
        const Family& family;
        std::vector<int> empty;
    } cases[] = {
        {kFamilies[0], {3, 9, 10, 11, 12, 13, 14, 15}},
        {kFamilies[1], {8, 9, 10, 11, 12, 13, 14, 15}},
        {kFamilies[2], {10, 13, 14, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family.name);
        const Bytes table = copyOptionTable(c.family.options, kOptionEntries * sizeof(optEntry_t));
        ASSERT_EQ(table.size(), 128u);
        for (int entry = 0; entry < 16; ++entry) {
            const Bytes bytes(table.begin() + entry * 8, table.begin() + entry * 8 + 8);
            // Entry 0 starts at bit 0, entries 1 to 12 start at entry+3, and entries 13 to 15
            // start at 0. An empty entry must be all zero apart from that start byte.
            const uint8_t start = entry == 0 ? 0 : entry <= 12 ? uint8_t(entry + 3) : 0;
            EXPECT_EQ(bytes[0], start) << entry;
            const bool empty = std::find(c.empty.begin(), c.empty.end(), entry) != c.empty.end();
            if (empty) {
                EXPECT_EQ(bytes, entryBytes(start, 0, 0, 0, "")) << entry;
            } else {
                EXPECT_EQ(bytes[1], entry == 0 ? 4 : 1) << entry;
                EXPECT_EQ(bytes[2], 1) << entry;
            }
        }
    }
}

}  // namespace

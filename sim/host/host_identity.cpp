#include "sim_host/host_identity.h"

#include <cstring>
#include <memory>

#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/DeviceFamilies.h"
#include "instrument_sdk/IDeviceConnectionHandler.h"
#include "instrument_sdk/SettingsText.h"
#include "spi_drv.h"

namespace kavri::sim_host {

namespace {

using namespace OrvakElec::Kavri;
using sim_board::BoardProfile;

constexpr const char* kScpiPort = "5025";
constexpr const char* kModuleLowPowerOption = "LP";

const Family kPortable{"portable", g_portableModelsTable, &portable::g_devDefaults, optPortable_Tbl};
const Family kBench{"bench", g_benchtopModelsTable, &benchtop::g_devDefaults, optBenchtop_Tbl};
const Family kSecondLine{"second-line", g_qtw4000ModelsTable, &qtw4000::g_devDefaults, optQtw4000_Tbl};

// The instrument each module count makes in each family; no model has three channels. The
// first row of a count is the one made when no family is asked for.
// The simulated modules are fitted with "40G,LP" (sim/module/flash.inf.in): every model here
// has their 40 GHz range, and the host carries their low-power option.
const Instrument kInstruments[] = {
    {&kPortable, 1, "ZRX6735P", BoardProfile::Portable},
    {&kBench, 2, "ZRX6736B", BoardProfile::Bench},
    {&kBench, 4, "ZRX6738B", BoardProfile::Bench},
    {&kSecondLine, 1, "QTW-7640", BoardProfile::SecondLine},
};

// The store reaches no chip here: it only builds records.
class NoBus final : public IDeviceConnectionHandler {
public:
    NoBus() : IDeviceConnectionHandler(std::unique_ptr<SpiIo>()) {}
    void enableMUX() override {}
    void disableMUX() override {}
};

// The option word bit of a one-bit option of the table; 0 when the table has none.
uint16_t optionBit(const optEntry_t* table, const char* symbol)
{
    for (size_t i = 0; i < kOptionEntries; ++i)
        if (table[i].bitNum == 1 && table[i].bitStart < 16 &&
            std::strncmp(table[i].symbol, symbol, sizeof table[i].symbol) == 0)
            return uint16_t(1u << table[i].bitStart);
    return 0;
}

// The family's factory record, as the settings store writes it for a board without settings.
EEPROM_DEVICE_SETTINGS familyFactoryRecord(const Family& family)
{
    NoBus bus;
    CPersistentData store(&bus, family.models);
    store.setFactoryDefault(family.defaults, family.options, int(kOptionEntries));
    return *store.getSettings();
}

bool sameText(const char (&a)[SETTINGS_TEXT_SIZE], const char (&b)[SETTINGS_TEXT_SIZE])
{
    return fieldText(a) == fieldText(b);
}

}  // namespace

const Instrument* findInstrument(const std::string& family, const std::string& modules)
{
    for (const Instrument& row : kInstruments)
        if ((family.empty() || family == row.family->name) && std::to_string(row.modules) == modules) return &row;
    return nullptr;
}

const Family* familyOfModel(const EEPROM_DEVICE_SETTINGS& record)
{
    const std::string model(fieldText(record.modelName));
    for (const Family* family : {&kPortable, &kBench, &kSecondLine})
        if (findModelRow(family->models, model.c_str())) return family;
    return nullptr;
}

EEPROM_DEVICE_SETTINGS factorySettings(const Instrument& instrument)
{
    EEPROM_DEVICE_SETTINGS record = familyFactoryRecord(*instrument.family);
    record.dhcpEnabled = 0;
    storeCutSettingsText(record.scpiPort, kScpiPort);
    storeCutSettingsText(record.mac, kEthernetMac);
    adoptModel(record, instrument);
    return record;
}

Renewal adoptModel(EEPROM_DEVICE_SETTINGS& record, const Instrument& instrument)
{
    Renewal renewal;
    if (fieldText(record.modelName) != instrument.model) {
        const Family* old = familyOfModel(record);
        const EEPROM_DEVICE_SETTINGS factory = familyFactoryRecord(*instrument.family);
        renewal.renewed = true;
        renewal.oldModel = std::string(fieldText(record.modelName));
        record.options = factory.options;
        std::memcpy(record.description, factory.description, sizeof record.description);
        // A host name the user chose stays; the old model's own follows the model.
        if (old && sameText(record.hostName, familyFactoryRecord(*old).hostName)) {
            std::memcpy(record.hostName, factory.hostName, sizeof record.hostName);
            renewal.hostNameRenewed = true;
        }
    }
    NoBus bus;
    CPersistentData store(&bus, instrument.family->models);
    *store.getSettings() = record;
    storeSettingsText(store.getSettings()->modelName, instrument.model);
    store.setDeviceArch(store.findModel(instrument.model));
    record = *store.getSettings();
    record.options = uint16_t(record.options | optionBit(instrument.family->options, kModuleLowPowerOption));
    return renewal;
}

std::string optionText(const Instrument& instrument, uint16_t options)
{
    NoBus bus;
    const CPersistentData store(&bus, instrument.family->models);
    return store.optToString(instrument.family->options, int(kOptionEntries), options);
}

uint16_t servedScpiPort(const EEPROM_DEVICE_SETTINGS& record)
{
    return OrvakElec::Kavri::servedScpiPort(record);
}

}  // namespace kavri::sim_host

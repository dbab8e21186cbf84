// The process's settings store on a simulated board, made in the KAVRI_ROOT of its first
// caller with the portable-shaped family of settings_fixtures.h; its live record.
#pragma once

#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/SimSpiBus.h"
#include "support/settings_fixtures.h"
#include "support/test_connection.h"

namespace sdk_test {

inline OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS* processSettingsRecord()
{
    using namespace OrvakElec::Kavri;
    static CPersistentData* store = [] {
        static TestConnection connection(simSpiPortsOn(makeBoardSpiBus()));
        connection.ConfigChannelSPI(0, 0);
        static optEntry_t options[16];
        portableOptions(options);
        CPersistentData* created = CPersistentData::Init(&connection, kModels);
        created->setEEPROMch(static_cast<uint8_t>(SimSpiBus::kEepromChannel));
        created->readData(&kDefaults, options, 16);
        return created;
    }();
    return store->getSettings();
}

}  // namespace sdk_test

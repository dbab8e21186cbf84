// The instruments the simulated host runs and the identity their stored settings carry: what a
// root without settings gets, and how the settings of a root follow the model started in it.
#pragma once

#include <cstdint>
#include <string>

#include "instrument_sdk/DeviceSettings.h"
#include "sim_board/board_state.h"

namespace kavri::sim_host {

// The MAC address of the host's eth0, as the simulated network script reports it.
constexpr const char* kEthernetMac = "02:00:00:00:00:01";

// A device family with its factory data.
struct Family {
    const char* name;  // as KAVRI_SIM_DEVICE_FAMILY names it
    const OrvakElec::Kavri::sDevArch_t* models;
    const OrvakElec::Kavri::sDevDefaults_t* defaults;
    OrvakElec::Kavri::optEntry_t* options;
};

// A model the simulator runs: its family, module count and board.
struct Instrument {
    const Family* family;
    int modules;
    const char* model;
    sim_board::BoardProfile board;
};

// The instrument of the family (any when empty) with that many modules, or null.
const Instrument* findInstrument(const std::string& family, const std::string& modules);

// The family whose models table names the record's model, or null.
const Family* familyOfModel(const OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS& record);

// What a root without stored settings gets: the family's factory record with SCPI port 5025,
// DHCP off and eth0's MAC address, made the instrument's (see adoptModel).
OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS factorySettings(const Instrument& instrument);

// What adoptModel did to a record stored for another model.
struct Renewal {
    bool renewed = false;  // the record named another model
    std::string oldModel;  // that model
    bool hostNameRenewed = false;
};

// Makes a stored record the instrument's: its model, the model row's channel count, frequency
// range and USB ids, and the modules' low-power option. A record stored for another model also
// takes the instrument's factory option word (battery fitted or not included) and maker, and
// its factory host name while the host name is still the old model's factory one; the LAN and
// user settings stay.
Renewal adoptModel(OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS& record, const Instrument& instrument);

// The option text of a word as the instrument's family writes it ("40G,MOD,LP,BAT").
std::string optionText(const Instrument& instrument, uint16_t options);

// The port host_service serves for the record: the stored one, or the factory port when the
// record's text is no port (the device's own rule).
uint16_t servedScpiPort(const OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS& record);

}  // namespace kavri::sim_host

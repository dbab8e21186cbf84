// What several device models answer alike, each from its own family's data (DeviceFamilies.h):
// the option table, the option text, the hardware version, the trigger impedance kept by the
// connection handler and the smart battery's charge.
#pragma once

#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/DeviceFamilies.h"
#include "instrument_sdk/IKavriDeviceManager.h"

#include <cstddef>
#include <cstdint>

namespace OrvakElec::Kavri::family_queries {

// The table's address through `optTable` and its size in bytes through `tblSize`, through
// each one that is not null, whatever the result; ERR_OK, or ERR_WRONG_PARAMETERS when either
// is null or *optTable was not null.
int optionsTable(optEntry_t (&table)[kOptionEntries], void** optTable, size_t* tblSize);
// The option text of the stored option word (which also renders the word into the table's
// `defaults`), with its terminator, in at most `length` bytes: a text that does not fit is
// cut to `length` bytes without a terminator. 0; -1 without settings or without a buffer, and
// nothing written then.
int optionText(CPersistentData* store, optEntry_t (&table)[kOptionEntries], uint8_t* buff, size_t length);
// The first character of the factory hardware version; the stored record is not read.
int hardwareVersion(const sDevDefaults_t& defaults, uint8_t* value);
// The selected channel's stored impedance, kept by the handler alone; 0, -1 without a handler.
int setTriggerImpedance(IDeviceConnectionHandler* handler, IKavriDeviceManager::OnOff value);
int getTriggerImpedance(IDeviceConnectionHandler* handler, IKavriDeviceManager::OnOff& value);
// The smart battery's raw charge percent when `batteryOn`, else 0; 0, or -1 (logged, the
// percentage 0) when the battery cannot be read. Takes no lock.
int batteryCharge(bool batteryOn, uint16_t& percentage);

}  // namespace OrvakElec::Kavri::family_queries

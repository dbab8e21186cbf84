// The portable instrument's device model: its queries (option table, option text, hardware
// version) answer from the portable family's data (DeviceFamilies.h) and the settings store;
// its trigger settings go to the connection handler; it has no keypad relay.
//
// The hardware operations and the start-up come with the board's bring-up; until then the
// class stays abstract.
#pragma once

#include "DeviceFamilies.h"
#include "IKavriDeviceManager.h"

#include <cstddef>
#include <cstdint>

namespace OrvakElec::Kavri {

class KavriPortableDevice : public IKavriDeviceManager {
public:
    // The option table's address through `optTable` and its size in bytes (128) through
    // `tblSize`, through each one that is not null, whatever the result; ERR_OK, or
    // ERR_WRONG_PARAMETERS when either is null or *optTable was not null.
    int GetOptionsTable(void** optTable, size_t* tblSize);
    int GetOptionsTable(void*& table, size_t* size) override;
    // The option text of the stored option word (which also renders the word into the
    // table's `defaults`), with its terminator, in at most `length` bytes: a text that does
    // not fit is cut to `length` bytes without a terminator. 0; -1 without settings or
    // without a buffer, and nothing written then.
    int GetOption(uint8_t* buff, size_t length) override;
    // The first character of the factory hardware version; the stored record is not read.
    int GetHardware(uint8_t* value) override;
    // Handed to the connection handler; 0 whatever it answers, -1 without a handler.
    int SetTriggerSource(TriggerSource value) override;
    // The selected channel's stored impedance; a channel outside 1..16 stores nothing and
    // reads Off.
    int SetTriggerInpImp(OnOff value) override;
    int GetTriggerInpImp(OnOff& value) override;
    // The portable instrument has no keypad relay: returns at once.
    void RunKbdServer() override;

protected:
    KavriPortableDevice();
};

}  // namespace OrvakElec::Kavri

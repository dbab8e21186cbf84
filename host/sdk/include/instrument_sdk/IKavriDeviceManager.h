// The host instrument's device interface: the base class of every device model. The SCPI
// front end, the maintenance server and the host service hold an IKavriDeviceManager pointer
// and call only its virtual operations, so the order of those operations below is a binary
// interface between the library and the programs: add nothing in between.
//
// The base implements what all models share: identity and LAN texts read and written in the
// settings store's live record (a setter refuses an invalid text, or one over 30
// characters, and leaves the field as it was), DHCP and static addressing through the
// network script, the SCPI port persisted before a reboot, channel selection through the
// connection handler. Hardware operations a model may lack do nothing and answer 0.
//
// Without settings (no store, or a store without a record) every identity, LAN, port and HID
// operation answers -1 and does nothing. Text arguments are plain byte texts and must not be
// null; getters of a record text write 31 bytes (the text, zero-filled), so the caller's
// buffer holds at least that.
#pragma once

#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/DeviceSettings.h"
#include "instrument_sdk/IDeviceConnectionHandler.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

class BITManager;

namespace OrvakElec::Kavri {

// The maintenance UDP server; the base only holds the model's pointer to it.
class CUdpServer;

// Size of the buffer GetIdentification fills.
constexpr size_t KAVRI_IDENTIFICATION_SIZE = 128;
// Bytes GetSerial writes.
constexpr size_t KAVRI_SERIAL_SIZE = 15;

class IKavriDeviceManager {
public:
    enum OnOff : int {
        Off = 0,
        On = 1
    };
    // The switches a channel has in the host's own hardware.
    enum class ChannelSwitch : int {
        RFOutput,
        AMModulationSource,
        FMModulationSource
    };
    enum TriggerSource : int {
        External = 0,
        Bus = 1,
        Timer = 2,
        SPI = 3
    };

    IKavriDeviceManager() = default;
    IKavriDeviceManager(const IKavriDeviceManager&) = delete;
    IKavriDeviceManager& operator=(const IKavriDeviceManager&) = delete;

    // Frees nothing: the models free their connection object and UDP server.
    virtual ~IKavriDeviceManager();

    virtual bool Initialized() = 0;
    virtual bool Connected() = 0;
    virtual bool InitHW() = 0;

    // Forwarded to the connection handler; 0 whatever it answers, -1 without a handler.
    virtual int SetSelectChannel(uint32_t channel);
    virtual int GetSelectChannel(uint32_t& channel);

    virtual int SetTriggerCouple(int installedChannels, uint8_t couplingIndex);
    virtual int SetTriggerSource(TriggerSource source);
    virtual int GetTriggerSource(TriggerSource& source);
    // Trigger input impedance, RF output path and modulation sources of the selected channel.
    virtual int SetTriggerInpImp(OnOff state);
    virtual int GetTriggerInpImp(OnOff& state);
    virtual int SetRFOutput(OnOff state);
    virtual int GetRFOutput(OnOff& state);
    virtual int SetAMModulationSource(OnOff state);
    virtual int GetAMModulationSource(OnOff& state);
    virtual int SetFMModulationSource(OnOff state);
    virtual int GetFMModulationSource(OnOff& state);
    virtual int SetPulseModulationSource(OnOff state);
    virtual int GetPulseModulationSource(OnOff& state);

    // "Orvak Electronics,<model>,<serial>,<firmware>" zero-filled to 128 bytes.
    virtual int GetIdentification(uint8_t* identification);
    // `length` bytes: the model name, zero-filled (no terminator when it fills them).
    virtual int GetModel(uint8_t* model, size_t length);
    // 15 bytes: the serial number's first 15 characters, zero-filled; no terminator then.
    virtual int GetSerial(uint8_t* serial);
    virtual int GetFirmware(uint8_t* firmware);
    virtual int GetFpga(uint8_t* fpga);
    // The record's device_type (0..255).
    virtual int GetDeviceType();
    virtual int GetHardware(uint8_t* hardware) = 0;
    virtual int GetOption(uint8_t* options, size_t length) = 0;
    // State of charge in percent; 0 here.
    virtual int GetBatteryCharge(uint16_t& charge);

    // Stores the mode in the live record, persists it, then applies it (set_dyn_ip or
    // set_fix_ip). 0 whatever the script answers; -1 when static addressing is asked for and
    // the record's address, mask or gateway is not valid, or when the persist failed (nothing
    // changed, nothing run).
    virtual int SetDHCP(uint8_t on);
    virtual int GetDHCP(uint8_t& on);
    // The LAN setters store a valid text in the live record and persist it at once, so a
    // setting they accepted survives a restart; -1 when the persist failed (the previous
    // value stays). Only SetDHCP applies anything to the network.
    virtual int SetIPAddress(const uint8_t* address);
    virtual int GetIPAddress(uint8_t* address);
    virtual int SetGateway(const uint8_t* gateway);
    virtual int GetGateway(uint8_t* gateway);
    virtual int SetHostname(const uint8_t* hostname);
    virtual int GetHostname(uint8_t* hostname);
    // An empty text means no server.
    virtual int SetDNS1(const uint8_t* server);
    virtual int GetDNS1(uint8_t* server);
    virtual int SetDNS2(const uint8_t* server);
    virtual int GetDNS2(uint8_t* server);
    virtual int SetNetMask(const uint8_t* mask);
    virtual int GetNetMask(uint8_t* mask);
    // The port the host serves: the stored one, or kFactoryScpiPort when the stored text is not
    // a whole number from 1 to 65535 (that text logged once).
    virtual int GetScpiPort(uint16_t* port);
    // Stores the port (1..65535), persists both copies and reboots the host, only after a
    // successful persist; -1 and no reboot otherwise. The port takes effect after the reboot.
    virtual int SetScpiPort(uint16_t port);
    // Each id through its pointer when that is not null.
    virtual int GetHIDParams(uint16_t* vendor, uint16_t* product);
    // The model's 16-entry option table and its size in bytes.
    virtual int GetOptionsTable(void*& table, size_t* size) = 0;
    virtual const sDevArch_t* getDeviceArch() const;

    virtual bool SetupPowerButtonIrq(void (*handler)()) = 0;
    virtual void WaitPowerButtonRelease() = 0;
    virtual int detectDevicePin() const = 0;
    // The keypad server, run on the host service's main thread (may return at once).
    virtual void RunKbdServer() = 0;
    // Registers the model's built-in tests.
    virtual int bit_register() = 0;
    // Degrees Celsius of a sensor word: bits 15..7 unsigned, bits 6..2 in 1/32 degree.
    virtual double tempSensorReadConvert(uint32_t raw);
    // 1 for the fixed full fan, 0 for automatic.
    virtual int GetFanMode();
    virtual void SetFanMode(int mode);
    // Selects `channel`, sets its switch and selects the channel selected before again, in
    // one step under the device mutex (the connection handler's `mtx`): the fan thread swaps
    // the channel under it too, so neither lands on the other's channel. A model that has a
    // switch in hardware overrides this with it; the base has none, selects nothing and
    // answers 0.
    virtual int SetChannelSwitch(uint32_t channel, ChannelSwitch which, OnOff state);

    void SetSPIhandler(IDeviceConnectionHandler* handler) { devConnHandler = handler; }
    IDeviceConnectionHandler* GetSPIhandler() const { return devConnHandler; }

    // The two network commands of SetDHCP; both log a failing or refused run.
    void set_dyn_ip();
    void set_fix_ip();

    int device_type_product = InvalidDevice;  // a DeviceProductType
    bool batteryOn = false;
    // Written by the SCPI thread, read by the fan thread.
    std::atomic<bool> fixedPwmFan{false};
    IDeviceConnectionHandler* devConnHandler = nullptr;  // not owned
    bool initialized = false;
    bool connected = false;
    CPersistentData* pPersistentData = nullptr;  // process-wide, not owned
    CUdpServer* pUdpCtrlServer = nullptr;        // owned and freed by the model
    const sDevArch_t* m_devArch = nullptr;
    bool m_batteryIsAlive = false;
    const sDevArch_t* m_modelsTable = nullptr;
    BITManager* m_bitManager = nullptr;

protected:
    // Under the device mutex: selects `channel`, runs `action` (which must not take the mutex)
    // and selects the channel selected before again; the action's result, -1 without a handler.
    int withChannel(uint32_t channel, const std::function<int()>& action);

private:
    // The live record, or null without settings.
    EEPROM_DEVICE_SETTINGS* settings() const;
    // Stores a caller's text in a field of the live record when it passes `accepted` and fits,
    // and persists the record; 0 or -1.
    int setText(char (EEPROM_DEVICE_SETTINGS::*field)[SETTINGS_TEXT_SIZE], const uint8_t* text,
                bool (*accepted)(std::string_view));
    int getText(const char (&field)[SETTINGS_TEXT_SIZE], uint8_t* text);
    // Applies the change to the live record and persists it (CPersistentData::persistSettings:
    // a failed persist restores the previous value); false, logged, when it failed.
    bool persistLan(const std::function<void(EEPROM_DEVICE_SETTINGS&)>& change);

    std::atomic<bool> m_noPortLogged{false};
};

}  // namespace OrvakElec::Kavri

// The host's one link to its RF modules, created on first use and never destroyed. So far it
// holds the module addresses and ports, the selected channel and the module count, owns the
// SCPI parser and offers the host service's entry points into the front end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ScpiParser.h"

constexpr int KAVRI_MAX_MODULES = 4;

class Scpi_Kavrix final {
public:
    // Creates the instance on the first call (with its parser, over the settings store that
    // must exist by then) and returns it.
    static Scpi_Kavrix* getInstance();

    Scpi_Kavrix(const Scpi_Kavrix&) = delete;
    Scpi_Kavrix& operator=(const Scpi_Kavrix&) = delete;

    // The device (an IKavriDeviceManager) the handlers reach; not owned.
    void setDevicePtr(void* device);
    void* getDevicePtr() const { return p_devicePtr; }

    void setNumberofChannels(int modules) { m_modules = modules; }
    int getNumberofChannels() const { return m_modules; }
    void setSelectedChannel(int channel) { m_channelNo = channel; }
    int getSelectedChannel() const { return m_channelNo; }
    void setTrigSourceCouple(uint8_t index) { m_trgSrcCouple = index; }
    uint8_t getTrigSourceCouple() const { return m_trgSrcCouple; }

    // Entry points of the host service's TCP server, each answering when there is no parser:
    // -1 (logged), 0, false and nothing.
    int setCallerSocket(int socket, int deviceArch);
    int sendScpiToNewParser(char* buffer, int valread);
    bool isExternalCommand();
    void connection_abort(int sd);

    // Module n (1..4) is reached at address n-1 and port n-1.
    const std::string& moduleAddress(int channel) const { return m_kavriXIp[channel - 1]; }
    uint32_t modulePort(int channel) const { return m_KavriXport[channel - 1]; }

    ScpiParser* p_scpi_parser = nullptr;  // owned; null when it could not be set up

private:
    Scpi_Kavrix();
    ~Scpi_Kavrix();

    std::string m_kavriXIp[KAVRI_MAX_MODULES];
    uint32_t m_KavriXport[KAVRI_MAX_MODULES] = {6001, 6002, 6003, 6004};
    int m_channelNo = 1;
    uint8_t m_trgSrcCouple = 0;
    int m_modules = 0;
    void* p_devicePtr = nullptr;
    std::unique_ptr<ScpiParser> m_parser;
};

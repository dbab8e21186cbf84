// The host's one link to its RF modules, created on first use and never destroyed: the module
// addresses and ports, the selected channel and the module count, the front end's settings,
// the SCPI parser (and the host service's entry points into it), the module request client,
// the start-up's readiness wait and module self-test, the temperature poll and the module
// data query.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ScpiParser.h"
#include "datakavri/datakavri.h"

constexpr int KAVRI_MAX_MODULES = 4;

class Scpi_Kavrix final {
public:
    // Creates the instance on the first call (with its parser, over the settings store that
    // must exist by then) and returns it.
    static Scpi_Kavrix* getInstance();

    // An instance of its own (the process uses getInstance; separate instances serve tests).
    // The module addresses follow KAVRI_MODULE_SUBNET as it is now.
    Scpi_Kavrix();
    ~Scpi_Kavrix();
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
    void set_powerOnRestore(bool on) { m_pwrOnRestore = on; }
    bool get_powerOnRestore() const { return m_pwrOnRestore; }
    void setRfOnOff(bool on) { m_isRFOn = on; }
    bool getRfOnOff() const { return m_isRFOn; }
    void setScpiPort(int port) { m_scpiPort = port; }
    int getScpiPort() const { return m_scpiPort; }

    // Entry points of the host service's TCP server, each answering when there is no parser:
    // -1 (logged), 0, false and nothing.
    int setCallerSocket(int socket, int deviceArch);
    int sendScpiToNewParser(char* buffer, int valread);
    bool isExternalCommand();
    void connection_abort(int sd);

    // Module n (1..4) is reached at address n-1 and port n-1.
    const std::string& moduleAddress(int channel) const { return m_kavriXIp[channel - 1]; }
    uint32_t modulePort(int channel) const { return m_KavriXport[channel - 1]; }
    // Whether module n answered its last readiness request or temperature poll.
    bool isLive(int channel) const { return validChannel(channel) && m_isLive[channel - 1]; }
    // Module n's temperature of the last poll in degrees C (100.0 when it did not answer).
    double getTemprature(int channel) const { return validChannel(channel) ? m_temprature[channel - 1].load() : 0.0; }

    // One message, one reply, one new TCP connection: the reply as received (its "\r\n"
    // included, at most 4096 bytes), or one of the texts "-ERR Unable to create socket",
    // "-ERR Unable to connect", "-ERR Connection timeout", "-ERR Unable to send message",
    // "-ERR Receive timeout", "-ERR Error while receiving server's msg", "-ERR Empty reply".
    // Any thread may call it.
    static std::string SendSCPIKavriX(const char* buffer, int length, std::string ipaddress, int port);
    // False (logged) for a reply that holds "-ERR" or is empty.
    static bool checkKavriReply(std::string reply);

    // Start-up: asks modules 1..numChannels "*TST?" in parallel until each answers or the
    // time-out passes, and marks the ones that answered live. A count outside 1..4 does nothing.
    void wait_for_channels_ready(int numChannels, int max_wait_sec);
    // Module link self-test: "MODULES test" of table bitType, with a four-bit code per module
    // that is not live (12 link up, 10 all links found but not this one's, 13 no link).
    void modules_bit(int devNo, int bitType);
    // Forwards a message to the selected module and writes its reply to the socket.
    void sendSCPICommandtoKavriX(const char* buffer, int valread, int new_socket);

    // The temperature poll: a thread that polls every module every 30 s until shutdown.
    void startTempratureThread();
    void ThreadRunTempratureFunction();
    // One poll of modules 1..num; always true.
    bool getTempKavriXForAlltheChannel(int num);
    // Highest temperature of the last poll, 0.0 before the first.
    double getTempMaxKavrix() const { return m_max_temprature; }
    // One poll; the maximum with six decimals.
    std::string getTempratureForKavriXResponse();

    // Asks module ch for its calibration date, FPGA version, SCPI revision and reference
    // output frequency; channel 1's also go into the settings record. True when all answered.
    bool getModuleData(int ch);

    // Where the module link's element values go: the channel record of channel n, element
    // `tag`, from the module's text. Until a writer is set the values are only read.
    using ElementWriter = std::function<void(int channel, KavriElement tag, const std::string& text)>;
    void setElementWriter(ElementWriter writer) { m_elementWriter = std::move(writer); }

    // The destructor's steps, for a process that ends on a signal: stops and joins the
    // temperature thread, then drops the parser and the channel data base. Idempotent.
    void shutdown();

    ScpiParser* p_scpi_parser = nullptr;  // owned; null when it could not be set up

private:
    static bool validChannel(int channel) { return channel >= 1 && channel <= KAVRI_MAX_MODULES; }
    // One module's readiness requests until it answers or the deadline passes.
    void waitForModule(int channel, std::chrono::steady_clock::time_point deadline);
    // Waits for the period or until shutdown; false once shutting down.
    bool pause(std::chrono::milliseconds period);
    void writeElement(int channel, KavriElement tag, const std::string& text) const;

    std::string m_kavriXIp[KAVRI_MAX_MODULES];
    uint32_t m_KavriXport[KAVRI_MAX_MODULES] = {6001, 6002, 6003, 6004};
    int m_channelNo = 1;
    bool m_pwrOnRestore = false;
    uint8_t m_trgSrcCouple = 0;
    std::atomic<double> m_temprature[KAVRI_MAX_MODULES] = {};
    std::atomic<bool> m_isLive[KAVRI_MAX_MODULES] = {};
    int m_modules = 0;
    bool m_isRFOn = false;
    std::atomic<double> m_max_temprature{0.0};
    void* p_devicePtr = nullptr;
    std::atomic<bool> m_runTemperatureThread{false};
    std::thread m_temperatureThread;
    std::atomic<int> m_scpiPort{0};
    KAVRI_CONFIG* m_kavriDB = nullptr;
    std::unique_ptr<KavriData> m_kavriData;
    int m_defaultBootCfg = 0;

    std::unique_ptr<ScpiParser> m_parser;
    ElementWriter m_elementWriter;
    // A poll found a module down, so the next one re-evaluates "MODULES test" even when all answer.
    std::atomic<bool> m_modulesDownReported{false};
    // Wakes the temperature thread and the readiness pauses at shutdown.
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stopping = false;
};

// Size of a file in bytes, or -1 when it cannot be opened or sought.
long get_file_size(const char* filename);

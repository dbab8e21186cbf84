// The host's one link to its RF modules, created on first use and never destroyed: the module
// addresses and ports, the selected channel and the module count, the front end's settings,
// the SCPI parser (and the host service's entry points into it), the module request client,
// the start-up's readiness wait and module self-test, the temperature poll and the module
// data query; the channel data base "/kavriData" and its mirrors; the setups and the network
// configuration refresh.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "datakavri/datakavri.h"
#include "instrument_sdk/ModuleLink.h"
#include "instrument_sdk/NetworkIfDetect.h"
#include "instrument_sdk/ScpiParser.h"

constexpr int KAVRI_MAX_MODULES = 4;

// Results of the SDK's operations.
constexpr int ERR_OK = 0;
constexpr int ERR_FAILED = -1;
constexpr int ERR_WRONG_PARAMETERS = -3;
constexpr int ERR_NO_MODULES = -4;
// A setup command refused: a setup store behind its commit mark could not be completed.
constexpr int ERR_SETUP_STORE_STANDING = -5;

// Setups 1..CONFIG_SETUP_NO are stored by the user; setup 0 is the factory setup.
constexpr int CONFIG_SETUP_NO = 5;

namespace kavri {
class ChannelRecordsMap;
class ChannelRecordsObject;
}  // namespace kavri

class Scpi_Kavrix final : public OrvakElec::Kavri::INetworkIfDetect {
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
    // The socket's next message kept from its reads (one per turn): 1 when one ran, else 0.
    int serveNextMessage(int sd);
    bool isExternalCommand();
    void connection_abort(int sd);

    // Module n (1..4) is reached at address n-1 and port n-1.
    const std::string& moduleAddress(int channel) const { return m_kavriXIp[channel - 1]; }
    uint32_t modulePort(int channel) const { return m_KavriXport[channel - 1]; }
    // The link to module n; for a channel outside 1..4 a link whose requests fail (Connect).
    // Its requests go out whether the module is live or not (the poll, the read-back and the
    // start-up wait use it); a client's request goes through askModule.
    const OrvakElec::Kavri::ModuleLink& link(int channel) const;
    // A request on behalf of a client (forwarding, host handlers, recall pushes, reset): while
    // module n is not live it fails at once with LinkFailure::NotLive and nothing is sent; a
    // failure that shows the module gone (failureShowsModuleGone) marks it not live, so one
    // outage stalls one request; any other outcome leaves the flag. Any thread may call it.
    OrvakElec::Kavri::ModuleReply askModule(int channel, std::string_view message,
                                            kavri::UniqueFd* connection = nullptr);
    // Whether module n answered its last readiness request or temperature poll (an error
    // answer included), or accepted its reset, and no request to it has failed since in a way
    // that shows it gone (ModuleLink.h, livenessShownBy).
    bool isLive(int channel) const { return validChannel(channel) && m_isLive[channel - 1]; }
    // Whether module n gave its temperature at its last poll (true before the first): a live
    // module may answer the query with an error or with no number.
    bool temperatureAnswered(int channel) const { return validChannel(channel) && m_temperatureAnswered[channel - 1]; }
    // Sets module n's live flag; its record's State follows when the flag changes (both under
    // one lock), and a module that is no longer live is polled every 2 s
    // (KAVRI_TEST_DOWN_POLL_MS) until it answers, and then read back. Any thread may call it.
    void setLive(int channel, bool live);
    // A request to module n got no answer (or its record holds what it may not run): every
    // element it tells (ModuleReadBack.h) is read back from it on the temperature thread once
    // it answers a poll again; the next 2 s poll asks it, live or not.
    void readBackWhenAnswering(int channel);
    bool readBackPending(int channel) const;
    // Module n answered a batch of settings with an error or past the bound, so it may run
    // some of them: each of `tags` (in order, each once) that the module tells is asked from
    // it now and takes its answer in the record. One it refuses keeps its value and queues the
    // full read-back; a module gone stops the asking, is no longer live and is read back whole
    // once it answers.
    void readBackSettings(int channel, const std::vector<int>& tags);
    // Channel n's host RF path follows its record's RF output; the device's selected channel
    // is put back afterwards.
    void followRfPath(int channel);
    // Module n's temperature of the last poll in degrees C (100.0 when it did not answer).
    double getTemprature(int channel) const { return validChannel(channel) ? m_temprature[channel - 1].load() : 0.0; }

    // One request to the module at an address of the caller's: the reply as received, or the
    // failure's text (linkFailureText). Any thread may call it; the system's own requests go
    // through link(ch).
    static std::string SendSCPIKavriX(const char* buffer, int length, std::string ipaddress, int port);
    // False (logged with the reply or the failure's text) unless the module answered and wrote
    // no error among its results.
    static bool checkKavriReply(const OrvakElec::Kavri::ModuleReply& reply);
    // The same for a reply text: false for an empty one or one with an error result.
    static bool checkKavriReply(std::string reply);

    // Start-up: asks modules 1..numChannels "*TST?" in parallel until each answers or the
    // time-out passes, and marks the ones that answered live (an error answer too, logged). A
    // count outside 1..4 does nothing.
    void wait_for_channels_ready(int numChannels, int max_wait_sec);
    // Module link self-test: "MODULES test" of table bitType, with a four-bit code per module
    // that is not live (12 link up, 10 all links found but not this one's, 13 no link).
    void modules_bit(int devNo, int bitType);
    // Forwards a message to the selected module and writes its reply to the socket.
    void sendSCPICommandtoKavriX(const char* buffer, int valread, int new_socket);

    // The temperature poll: a thread that polls every module every 30 s until shutdown, and a
    // module that is not live every 2 s in between.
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

    // ---- Update push (ModuleUpdate.h): each module in turn, the message built once ----

    // Under the update lock: the first module package of the update folder to every module
    // (sendSoftwarePackage).
    bool sendSoftwareUpdate();
    // Without taking the lock: `package` to every module; true when every module accepted.
    // The package is deleted once it was sent, whatever the modules answered; one that cannot
    // be read whole (or is empty) is kept and nothing is sent.
    bool sendSoftwarePackage(const std::string& package);
    // Under the update lock: the update folder's FPGA image ("fpga_image.bin" first) to
    // every module (sendFpgaImage).
    bool sendFPGAUpdateSCPICommandtoKavriX();
    // Without taking the lock: `image` to every module; false with nothing sent when it
    // cannot be read whole or is empty. The image stays.
    bool sendFpgaImage(const std::string& image);
    // ":SYST:REST" to every module; replies are not examined. Always true.
    bool sendDeviceRestart();
    // The maintenance server's entry: sendSoftwareUpdate, then the restart only when every
    // module accepted. The overload pushes a named package for a caller holding the lock.
    bool sendSWUpdateToKavriX();
    bool sendSWUpdateToKavriX(const std::string& package);

    // Where the module link's element values go: the channel record of channel n, element
    // `tag`, from the module's text (update_db unless a test sets another writer).
    using ElementWriter = std::function<void(int channel, KavriElement tag, const std::string& text)>;
    void setElementWriter(ElementWriter writer) { m_elementWriter = std::move(writer); }

    // ---- The channel data base: one KAVRI_CONFIG per module in "/kavriData" ----

    // Start-up, once the module count is set and the modules were waited for: creates (or
    // takes over, with its bytes) and maps the object for m_modules records, then recalls
    // boot setup `defaultCfg` into it, or the factory setup (logged) when a module lacks
    // that setup's file; the settings record keeps `defaultCfg` either way. Each record's
    // State then follows its module's live flag.
    // ERR_NO_MODULES (nothing made) without modules;
    // ERR_FAILED when the object cannot be had, or when the recall fails (then the data base
    // is mapped and usable).
    int load_database(int defaultCfg);
    // Boot setup in force: the one recalled at start-up (0 when the configured one was not
    // usable) or the last set_bootDBConfig.
    int getDefaultBootCfg() const { return m_defaultBootCfg; }
    // Row `tag` (0..143) of the element map; null for other tags or before load_database.
    const KavriElementData* get_ElemByTag(int32_t tag) const;
    // The record of the selected channel, or of channel `ch`; null unless the channel is
    // 1..m_modules and mapped.
    uint8_t* get_channelDB();
    uint8_t* get_channelDB(int ch);
    // Converts the text (at most `size` bytes of `buff`) into element `tag` of channel `ch`'s
    // record. 0, or -1 when `buff` is null or `size` 0 (logged), the channel has no record
    // or the element was not written.
    int update_db(int ch, int tag, const char* buff, size_t size);
    // The same into the record at `base`; `buff[size - 1]` is set to zero first, so at most
    // `size` - 1 characters count (the caller's buffer changes).
    int update_db(uint8_t* base, int tag, char* buff, size_t size);
    // Mirrors a value a module accepted (or answered) into element `tag` of the selected
    // channel's record; false when there is no such record or element or the text was refused.
    bool mirror_selected(int32_t tag, std::string_view text);
    // The same text into each element of the list `tag` of `size` tags, in order.
    void updateDBFeature(uint8_t* base, const int* tag, int size, char* buff, size_t buffSize);

    // Mirrors of the device into channel `ch`'s record: the architecture (an sDevArch_t:
    // maximum frequencies, "usb" or "spi", model), the settings record (an
    // EEPROM_DEVICE_SETTINGS: manufacturer, firmware, SCPI revision, serial, minimum power)
    // and the option text (stored whole; "LP" sets the minimum powers to -80). 0, or -1
    // for a null argument (and, for the options, a channel without record or `optSize` 0).
    int apply_dev_arch(int ch, const void* arch);
    int apply_eeprom(int ch, void* e2pr);
    int apply_customer_options(int ch, void* e2pr, char* options, size_t optSize);
    // The three mirrors for every channel, with the device's option text and the live
    // settings record.
    void sync_db_to_kavrix(const void* arch);
    // Battery level and charge state into every channel's record, under the state lock.
    void update_battery_status(int percent, int currentStatus);

    // ---- Setups: one JSON file per module and setup (0 factory, 1..5 stored) ----

    // The file of channel `ch`'s setup `index` ("<factory folder>/ch<ch>.json" or
    // "<preset folder>/<ch>/preset-<index>.json"), cut to `size` - 1 characters; empty
    // when the folder is unknown or the channel or index is out of range.
    void get_json_db_path(int ch, int index, char* buff, size_t size) const;
    // Saves every record as setup `index` (1..5): SetupNo becomes the index in the file and
    // the record; the file holds RfOutput Off unless the power-on restore flag is on. 0;
    // ERR_WRONG_PARAMETERS for another index; -1 without data base or when the store failed (no
    // channel's file changed, or, when it failed after its commit mark, every file changes when
    // the store is completed). Every setup command first completes a store left behind its mark,
    // or answers ERR_SETUP_STORE_STANDING, touching no setup file, while it cannot.
    int database_store(int index);
    // Loads setup `index` (0..5) into every record (its channel settings only) and pushes
    // each loaded record to its module (parameters first, then the switches); each record
    // keeps its State (the live flag's) and the network elements are refreshed. An element the
    // module refuses takes the module's value in the record. A module that is not live keeps
    // its record, gets nothing and is read back once it answers (logged). The first request a
    // module does not answer ends its push and its live flag, and it is read back once it
    // answers. 0, or -1 without data base, when a module's file did not load (that channel
    // stays as it was and gets nothing), a module was not live, refused an element or could
    // not be reached.
    int database_recall(int index);
    // The same into the records of `channels` alone (each 1..m_modules); the others are left
    // as they are.
    int database_recall(int index, const std::vector<int>& channels);
    // Removes the files of setup `index` (1..5); a missing file counts as removed. 0, or -1
    // for setup 0, another index or a failed removal.
    int database_clear(int index);
    // 0 when every installed module has its file of setup `cfg_idx` (0..5), else -1.
    int validate_DB_files(int cfg_idx);
    // Makes `cfgIdx` the boot setup in force and, with `update`, the stored one: the
    // settings record is persisted (under the handler's lock). 0, or -1 for an index
    // outside 0..5, without a settings store, or when the persist failed.
    int set_bootDBConfig(int cfgIdx, bool update);
    // The configured boot setup of the settings record (not a start-up fallback); -1
    // without a settings store.
    int get_bootDBConfig() const;
    // Sends channel `ch`'s elements of one push class to its module, one request each.
    void scpi_cmds_pass(int ch, SendOnInit targetPriority);
    // Reads the host's LAN state from the root script and publishes it whole into the
    // settings store's network configuration and every record's LAN elements; m_scpiPort
    // follows the settings record first. A word that is no interface name, address, mask,
    // gateway or MAC address as its place asks keeps the previous value (logged). 0, or -1
    // (nothing published) when the script failed or its line is not six words of at most 31
    // characters.
    int network_if_detect() override;

    // Stops and joins the temperature thread (its poll and read-back use the device), so a
    // process that ends can destroy the device after it. Idempotent.
    void stopPoll();
    // The destructor's steps, for a process that ends on a signal: stopPoll, then drops the
    // parser and unmaps the channel data base (the object stays for the next start; the
    // destructor removes it). Idempotent.
    void shutdown();

    ScpiParser* p_scpi_parser = nullptr;  // owned; null when it could not be set up

private:
    static bool validChannel(int channel) { return channel >= 1 && channel <= KAVRI_MAX_MODULES; }
    // One module's readiness requests until it answers or the deadline passes.
    void waitForModule(int channel, std::chrono::steady_clock::time_point deadline);
    // Waits for the period or until shutdown; false once shutting down.
    bool pause(std::chrono::milliseconds period);
    // Waits until the next poll of every module (`fullPollAt`) or of the modules that are
    // not live, whichever comes first; false once shutting down. `full` tells which.
    bool waitForPoll(std::chrono::steady_clock::time_point fullPollAt, bool& full);
    // The poll of the modules that are not live comes `m_downPollPeriod` from now (when any
    // is not live) or not at all; `soon` only brings it forward.
    void scheduleDownPoll(bool soon);
    // What a poll found of one module.
    struct PolledTemperature {
        bool answered = false;   // it gave a number, `text`
        bool answering = false;  // it answered at all
        std::string text;
    };
    using PolledTemperatures = std::array<PolledTemperature, KAVRI_MAX_MODULES>;
    // Asks module ch for its temperature; its live flag (livenessShownBy, unless a newer
    // finding came while the question was out), its temperature (100.0 when it gave none) and
    // its "temperature answered" flag follow at once, without waiting for the lease.
    PolledTemperature pollModule(int ch);
    // The temperature elements of the modules that gave one, written while no client message
    // runs (kept for the next poll while one does); then the read-back of each live module
    // that answered, when one is due.
    void recordPolled(const PolledTemperatures& found);
    // setLive; a finding of a question asked when `askedAt` findings were stored is dropped
    // when another one was stored since.
    void storeLive(int channel, bool live, std::optional<uint32_t> askedAt);
    // The findings stored in module n's live flag so far.
    uint32_t liveFindings(int channel);
    // The "temperature answered" flag of module ch, logged when it changes.
    void noteTemperatureAnswered(int ch, bool answered, const OrvakElec::Kavri::ModuleReply& reply);
    // modules_bit; for the poll (`temperatureCounts`) a live module that did not give its
    // temperature is coded as one that does not answer.
    void reportModules(int devNo, int bitType, bool temperatureCounts);
    // m_max_temprature from the temperatures of modules 1..num.
    void updateMaximum(int num);
    void writeElement(int channel, KavriElement tag, const std::string& text) const;
    // Unmaps the channel data base; the object stays.
    void releaseDatabase();
    // get_json_db_path as a text.
    std::string setupPath(int ch, int index) const;
    enum class PushResult {
        Accepted,
        Refused,
        Unreachable
    };
    // What one module made of a recall's push.
    struct PushOutcome {
        int refused = 0;
        bool unreachable = false;
    };
    // One push class of channel ch's record; stops at the first request the module does not answer.
    void pushClass(int ch, SendOnInit targetPriority, PushOutcome& outcome);
    // The module's reply to one pushed line, logged; a refused element's value is read back.
    PushResult pushElement(int ch, int tag, const std::string& header, const char* value);
    // Which records a recall loads: the live modules' (a client's recall, *RST) or every one
    // (the start-up, when the records hold nothing yet: a module not live is read back once
    // it answers).
    enum class RecallInto {
        LiveModules,
        EveryRecord
    };
    int recallSetup(int index, const std::vector<int>& channels, RecallInto into);
    // Channel ch's setup `index` into its record (not the SYSTEM group); false, with the
    // record as it was, when the file did not load. `skipped` gets the number of elements of
    // the wrong kind the load passed over (each keeps its value).
    bool loadSetup(int ch, int index, uint8_t* record, int& skipped);
    // Element `tag` of channel ch's record from the module's answer to `query` (the answer in
    // `value` when given): Accepted when written, Refused when the module refused the query or
    // its answer is no value.
    PushResult readBackElement(int ch, int tag, const std::string& query, std::string* value);
    // Module ch's read-back when one is due; one it does not finish stays due.
    void readBackWaiting(int ch);
    // Element by element, each query and its record write under one hold of the lease; stops
    // (and stays due) as soon as the module is not live.
    void readBackModule(int ch);
    // Whether the poll between full polls asks module ch: not live, or its read-back waits.
    bool downPollDue(int channel);
    // Every record's State from its module's live flag (the start-up, after the boot recall).
    void writeChannelStates();
    // Runs `work` between client messages (at once without a parser).
    void inTurnWithClients(const std::function<void()>& work);

    std::string m_kavriXIp[KAVRI_MAX_MODULES];
    uint32_t m_KavriXport[KAVRI_MAX_MODULES] = {6001, 6002, 6003, 6004};
    OrvakElec::Kavri::ModuleLink m_links[KAVRI_MAX_MODULES];  // made from the two above
    int m_channelNo = 1;
    bool m_pwrOnRestore = false;
    uint8_t m_trgSrcCouple = 0;
    std::atomic<double> m_temprature[KAVRI_MAX_MODULES] = {};
    std::atomic<bool> m_isLive[KAVRI_MAX_MODULES] = {};
    // A live flag and its record's State change together under it, the charger writes the
    // battery under it, and a whole-record copy (recall, store) is made under it, as those
    // are written outside the parser lease.
    std::mutex m_stateMutex;
    // Findings stored in each live flag (guarded by m_stateMutex), so a poll's answer never
    // overwrites a request's newer finding.
    uint32_t m_liveFindings[KAVRI_MAX_MODULES] = {};
    std::atomic<bool> m_temperatureAnswered[KAVRI_MAX_MODULES] = {true, true, true, true};
    // Temperature texts a poll found while a client message held the parser lease, written by
    // the next poll that finds it free.
    std::mutex m_unwrittenTemperaturesMutex;
    std::array<std::optional<std::string>, KAVRI_MAX_MODULES> m_unwrittenTemperatures;
    // Module n got a request it did not answer, so its record may not be what it runs.
    std::atomic<bool> m_readBackDue[KAVRI_MAX_MODULES] = {};
    int m_modules = 0;
    bool m_isRFOn = false;
    std::atomic<double> m_max_temprature{0.0};
    void* p_devicePtr = nullptr;
    std::atomic<bool> m_runTemperatureThread{false};
    std::thread m_temperatureThread;
    std::atomic<int> m_scpiPort{0};
    std::atomic<KAVRI_CONFIG*> m_kavriDB{nullptr};
    std::unique_ptr<KavriData> m_kavriData;
    std::atomic<int> m_defaultBootCfg{0};
    int m_kavriChannels = 0;                                     // records in the mapping
    std::unique_ptr<kavri::ChannelRecordsMap> m_kavriMap;        // owns m_kavriDB's mapping
    std::unique_ptr<kavri::ChannelRecordsObject> m_kavriObject;  // removed by the destructor

    // Serialises network refreshes and keeps each one's publication whole.
    std::mutex m_netRefreshMutex;

    std::unique_ptr<ScpiParser> m_parser;
    ElementWriter m_elementWriter;
    // A poll found a module down, so the next one re-evaluates "MODULES test" even when all answer.
    std::atomic<bool> m_modulesDownReported{false};
    // Wakes the temperature thread and the readiness pauses at shutdown, and the temperature
    // thread when a module is no longer live.
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stopping = false;
    // The next poll of the modules that are not live (max: none), guarded by m_stopMutex.
    std::chrono::steady_clock::time_point m_downPollAt = std::chrono::steady_clock::time_point::max();
    const std::chrono::milliseconds m_downPollPeriod;
};

// Size of a file in bytes, or -1 when it cannot be opened or sought.
long get_file_size(const char* filename);

// The front panel's model of the instrument's channels and its only way to the host service.
//
// EventHandler maps the host's channel records read-only ("/kavriData"; the file
// builtinPath("/dev/shm/kavriData") in simulation), keeps a working copy of each record for the
// screens, and sends every change as one SCPI command through its ScpiClient (own thread),
// waiting in a nested event loop on the GUI thread. After a command, a setter copies its field
// from the shared record into the working copy and reports whether the host now holds what was
// asked for. Everything here runs on the GUI thread.
//
// Texts spliced into a command (setup names, addresses, keywords) that hold ";", "?", a double
// quote or a control character are refused (-1, nothing sent); the host judges the rest.
#pragma once

#include "datakavri/datakavri.h"
#include "gui_common/list_steps.h"
#include "host_utils/channel_records.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMutex>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ClientReplies;
class QThread;
class ScpiClient;

// `text` without blanks, tabs, carriage returns and line feeds at either end.
std::string trim(const std::string& text);
// A query reply as the setters use it: the first result of the trimmed reply (a ";" inside a
// quoted value or a block does not end it).
std::string cleanResponse(const std::string& text);

class EventHandler {
public:
    // set_modulation_enable: the mask the host holds after the send is not the one asked for.
    static constexpr int kMaskNotApplied = -2;
    // The most channel records the GUI works with.
    static constexpr uint32_t kMaxChannels = 4;
    // Answer of getModelInternalInf when the host gives none.
    static constexpr const char* kDefaultArchitecture = "ZRX6535B,20000,1,usb,6505,6b1e,benchtop";

    EventHandler();
    // Stops the client's thread (which deletes the client) and releases the mapping.
    virtual ~EventHandler();
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;

    // ---- start-up and state ----

    // Maps the records, starts the client (127.0.0.1 on the board, kavri::hostAddress() in
    // simulation) and builds the working copies.
    void InitChannels();
    // Once: the client thread, and the client when the record names a port 1-65535.
    void initScpi(const QHostAddress& host);
    // The working copies from the shared records; 0 or -1.
    int init_channel();
    // One shared record over its working copy; -1 only when the mapping is unusable.
    int revert_preset(int channel);
    // Every shared record over its working copy.
    void refresh();
    // The current channel's shared record over its working copy when the host changed it since
    // the last copy of the whole record; true when it did. The records are the truth: another
    // client's change reaches the screens this way.
    bool reloadIfChanged();
    // Bit i set for each channel whose module is not connected.
    uint32_t getDisconnectedChannels() const;
    // The bits of `mask` that conflict with `bit` (0 = none; bit 0 tests the whole mask), -1
    // for an empty mask.
    int canModulate(uint32_t bit, uint32_t mask) const;
    // The current channel's running modulations, from its working copy; stored per channel.
    uint32_t isModulationsOn();
    uint32_t getModulationsState() const;
    uint32_t getModulationsState(uint32_t channel) const;

    // ---- reads of the current channel ----

    std::string getIP() const;
    std::string getMask() const;
    std::string getGateway() const;
    std::string getPort() const;
    OnOff getDhcpMode() const;
    std::string get_sys_bat();
    std::string get_sys_temp();
    std::string get_sys_identification() const;
    std::string get_sys_opt();
    std::string get_sys_ip();
    std::string get_sys_mask();
    std::string getSysModel() const;
    int set_sys_scpi();

    // Field refreshers: one field of the shared record into the working copy.
    void get_frequency();
    void get_frequency_def();
    void get_frequency_max();
    void get_frequency_min();
    void get_power();
    void get_power_def();
    void get_power_max();
    void get_power_min();
    void get_phase();
    void get_trig_count();
    void get_trig_delay();
    void get_trig_timer_time();
    // Stored as 50 when the host holds 50, else as 10000.
    void get_trig_impedance();
    void get_am_freq();
    void get_am_depth();
    void get_fm_freq();
    void get_fm_dev();
    void get_pm_freq();
    void get_pm_dev();
    void get_pulsem_freq();
    void get_pulsem_width();
    void get_frsw_start();
    void get_frsw_stop();
    void get_frsw_steps();
    void get_prsw_start();
    void get_prsw_stop();
    void get_prsw_steps();
    // The sweeps' step times.
    void get_frsw_time();
    void get_prsw_time();

    // ---- send path ----

    // Sends one command (or, with isData, the block `data`) and waits for its end; a query's
    // cleaned reply lands in `reply`, a write clears it. 0, or -1 (also without a client).
    int send_scpi(std::string command, std::string& reply, QByteArray data, bool isData);
    int send_scpi(QByteArray data, std::string& reply);
    // command + argument; a non-empty reply replaces `argument`. 0 or -1.
    int kavriScpiTrans(const std::string& command, std::string& argument);
    // The same with the argument in double quotes.
    int kavriScpiTransStr(const std::string& command, std::string& argument);
    int kavriScpiTransData(const QByteArray& data);

    // ---- setters: 0 when the host holds the value afterwards, else -1 ----

    int set_frequency(double hz);
    int set_power(double dbm);
    int set_phase(double degrees);
    int set_trig_count(double count);
    int set_trig_timer_time(double ns);
    int set_trig_delay(double ns);
    int set_am_freq(double hz);
    int set_am_depth(double percent);
    int set_fm_freq(double hz);
    int set_fm_dev(double hz);
    int set_pm_freq(double hz);
    int set_pm_dev(double degrees);
    int set_pulsem_freq(double hz);
    int set_pulsem_width(double ns);
    int set_frsw_start(double hz);
    int set_frsw_stop(double hz);
    int set_frsw_time(double ns);
    int set_prsw_start(double dbm);
    int set_prsw_stop(double dbm);
    int set_prsw_time(double ns);
    int set_frsw_steps(uint32_t steps);
    int set_prsw_steps(uint32_t steps);

    int set_rf_onoff(OnOff state);
    int setStateAM(OnOff state);
    int setStateFM(OnOff state);
    int setStatePM(OnOff state);
    int setStatePulseM(OnOff state);
    int setStateFRSW(OnOff state);
    int setStatePRSW(OnOff state);
    int setStatePatternM(OnOff state);
    int setStateList(OnOff state);
    int setRunMode(bool continuous);
    int setDhcpMode(OnOff state);
    int toggleDHCPMode();

    int setModSrcAM(ModSrcMode source);
    int setModSrcFM(ModSrcMode source);
    // No host command (":PM:SOUR"): the host refuses it with -113.
    int setModSrcPM(ModSrcMode source);
    int setModSrcPulseM(ModSrcMode source);
    int setDirFRSW(SweepDirection direction);
    int setDirPRSW(SweepDirection direction);

    // false: the keyword the working copy holds; true: the next one.
    int setTriggerSource(bool next);
    int setTRGedge(bool next);
    int setTRGadv(bool next);
    // No host command (":ROSC:EXT:FREQ"): the host refuses it with -113.
    int setRefOscMode(bool next);

    // No host command (":TRIG:INP:IMP"): the host refuses both with -113.
    int set_trig_impedance(uint32_t ohms);
    int setTRGimp(bool toggle);

    int setIP(std::string address);
    int setMask(std::string mask);
    int setGateway(std::string gateway);
    int setPort(std::string port);

    // Without read-back: the send's result.
    int setTrigger();
    int set_sys_rst();
    int sendGuiSoftUpdate();
    int setRecallPath(std::string name);
    int setStorePath(std::string name);
    int setClearPath(std::string name);
    // No command serves it (":SYST:SET:TARG"): the host forwards it, the module refuses it with -113.
    int setTarget(std::string name);
    int set_power_on_restore(bool automatic);
    // -1 (nothing sent, channel kept) for an index without a record.
    int set_channel(uint32_t channel);

    // 0 when the host holds the new mask; the conflicting bits when `bit` cannot join the
    // modulations on (nothing sent); kMaskNotApplied when the host kept another mask.
    int set_modulation_enable(modEnableBitMask bit, bool enable);
    // The host's device-architecture text, or kDefaultArchitecture.
    std::string getModelInternalInf();

    // A header the panel can send (without its parameter), and whether a command serves it:
    // the host's own, or one the host forwards to a module whose data base has it.
    struct SentHeader {
        std::string header;
        bool served;
    };
    // Every header the panel can send.
    static std::vector<SentHeader> sentHeaders();

    // ---- list and pattern uploads: 0 or -1 ----

    // The steps as one block of records. -1 with nothing sent for a null or empty vector or a
    // step that does not fit its record. With Pulse on, Pulse and Pattern go off around the
    // block; a list upload then switches back on what was on, a pattern upload switches
    // Pattern on (the channel moves from pulse to pattern). The list's last point is marked last.
    int sendListDATAX(std::vector<list_point*>* points);
    int sendPatternListDATAX(std::vector<pattern_point*>* points);
    // One text command per step; a failed step does not stop the others.
    int sendStepsList(std::vector<list_point*>* points);
    int sendPatternList(std::vector<pattern_point*>* points);

    // ---- data, used directly by the screens ----

    std::unique_ptr<QThread> scpiThread;
    ScpiClient* scpiClient = nullptr;          // deleted by scpiThread's end
    std::unique_ptr<ClientReplies> m_replies;  // the GUI thread's receiver of scpiClient's signals
    QMutex stateMutex;
    uint32_t currentChannel = 0;
    std::unique_ptr<KAVRI_CONFIG[]> channelConfigs;  // working copies, channelCount records
    const KAVRI_CONFIG* sharedConfigs = nullptr;     // read-only mapping; null without one
    uint32_t channelCount = 1;
    uint32_t modulationStates[kMaxChannels] = {};

private:
    struct Field;
    struct SetterRow;
    enum class Setting : int;

    // The row of every setter with read-back.
    static const SetterRow& rowFor(Setting setting);

    // The mapping is there and holds 1 to kMaxChannels records.
    bool recordsUsable() const;
    // Records of the current channel, or null.
    const char* sharedRecord() const;
    char* workingRecord() const;
    // One field of the current channel's shared record, copied into its working copy.
    Field takeField(KavriElement element);
    Field workingField(KavriElement element) const;
    // Writes a value into the working copy's field (an integer or a text field).
    void storeWorking(KavriElement element, double value);

    int setNumber(Setting setting, double value);
    int setCount(Setting setting, uint32_t count);
    int setSwitch(Setting setting, OnOff state);
    int setKeyword(Setting setting, int index);
    int setCycled(Setting setting, bool next);
    int setLanText(Setting setting, const std::string& value);
    int sendWithName(const char* prefix, const std::string& name);
    // A switch of the current channel's working copy.
    OnOff workingSwitch(KavriElement element) const;
    // Sends a prepared block; on failure `failure` goes to the log and the block to debug.
    int sendBlock(const QByteArray& block, const char* failure);

    // Copies the shared record of `channel` over its working copy and notes what it copied.
    void copyRecord(uint32_t channel);

    kavri::ChannelRecordsMap m_records;
    // Each channel's shared record as last copied whole.
    std::unique_ptr<KAVRI_CONFIG[]> m_copied;
};

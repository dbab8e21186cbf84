// RF output, trigger and operating modes. The settings that both sides of the instrument hold
// go to the selected module first; only once it accepted do the record and the host's own
// hardware follow. Coupling, restore mode, fan mode and modulation mask stay on the host.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "LocalHandler.h"
#include "datakavri/kavri_element.h"
#include "instrument_sdk/HostChoices.h"
#include "instrument_sdk/ScpiHandlers.h"
#include "sim_env/sim_env.h"

using namespace OrvakElec::Kavri;

namespace {

using host_choices::kCoupling;
using host_choices::kFanMode;
using host_choices::kModulationSource;
using host_choices::kRestoreMode;
using host_choices::kTriggerSource;

// The modulation-source choice value for which setModulationSource switches the device On; every
// other value switches it Off.
constexpr int32_t kExternal = 2;
// Reply words indexed by the stored coupling index: 0 gives NONE, 1 to 3 give "2" to "4", 4 gives
// ALL. getTriggerCoupling refuses any index past the end.
constexpr const char* kCouplingWords[] = {"NONE", "2", "3", "4", "ALL"};

using Switch = std::optional<IKavriDeviceManager::ChannelSwitch>;

// A setting both sides hold: the module takes `message` first; once it accepted, the selected
// channel's element `tag` gets `value`, then the device (when `which` is given) switches `state`
// on that channel. Success is the module's acceptance, or the device call's result.
scpi_result_t setOnBothSides(scpi_t* context, const char* name, const std::string& message, int tag, const char* value,
                             Switch which, IKavriDeviceManager::OnOff state, bool rfOutput = false)
{
    // Leftover parameters are refused before anything is sent, so a malformed command changes
    // neither side.
    if (!handler::noParameterLeft(context, name)) return SCPI_RES_ERR;
    Scpi_Kavrix* kavrix = handler::manager(context);
    if (kavrix == nullptr) return SCPI_RES_ERR;
    ModuleReply reply;
    // A module that refuses or does not answer stops the call here, and the record and device keep
    // their old values.
    if (!handler::askSelectedModule(context, *kavrix, name, message, reply)) return SCPI_RES_ERR;
    const int channel = kavrix->getSelectedChannel();
    // Only the RF output path mirrors the state into the manager's own flag, and it does so before
    // the record write.
    if (rfOutput) kavrix->setRfOnOff(state == IKavriDeviceManager::On);
    // The record is written before the device call, so a device failure returns an error with the
    // record already changed.
    handler::writeRecord(kavrix, channel, tag, value);
    IKavriDeviceManager* device = handler::device(context);
    // Without a switch to set, or without a device, success rests on the module's acceptance
    // alone.
    if (!which || device == nullptr) return SCPI_RES_OK;
    return device->SetChannelSwitch(static_cast<uint32_t>(channel), *which, state) == 0 ? SCPI_RES_OK : SCPI_RES_ERR;
}

// The chosen value's word as its list spells it (TIM goes out as "TIMer").
const char* choiceWord(const scpi_choice_def_t* list, int32_t value)
{
    // word starts as an empty string, so the caller always gets a valid pointer even if no name is
    // given back.
    const char* word = "";
    SCPI_ChoiceToName(list, value, &word);
    return word;
}

// Shared by the AM and FM handlers. It sends header plus the choice word, stores the word under
// tag, and switches which On only for kExternal. With header ":AM:SOURce " and word W, the module
// gets ":AM:SOURce W\r\n".
scpi_result_t setModulationSource(scpi_t* context, const char* name, const char* header, int tag,
                                  IKavriDeviceManager::ChannelSwitch which)
{
    int32_t value = 0;
    if (!SCPI_ParamChoice(context, kModulationSource, &value, true))
        return handler::parameterFailed(context, name, 0, handler::kSourceParameter);
    const char* word = choiceWord(kModulationSource, value);
    return setOnBothSides(context, name, std::string(header) + word + "\r\n", tag, word, which,
                          value == kExternal ? IKavriDeviceManager::On : IKavriDeviceManager::Off);
}

}  // namespace

// On acceptance the record gets "1" or "0", the manager's RF flag follows, and the device switches
// the selected channel's RF output.
scpi_result_t KavriX_setOutputOnOff(scpi_t* context)
{
    scpi_bool_t on = false;
    if (!SCPI_ParamBool(context, &on, true))
        return handler::parameterFailed(context, __func__, 0, handler::kParameter0);
    return setOnBothSides(context, __func__, on ? ":OUTP ON\r\n" : ":OUTP OFF\r\n", LDT_RF_OUT, on ? "1" : "0",
                          IKavriDeviceManager::ChannelSwitch::RFOutput,
                          on ? IKavriDeviceManager::On : IKavriDeviceManager::Off, true);
}

// Queries the module, then makes the host follow its answer: record first, then the client's
// reply, then the device switch. A device failure therefore returns an error after the client
// already has the value.
scpi_result_t KavriX_getOutputOnOff(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    Scpi_Kavrix* kavrix = handler::manager(context);
    if (kavrix == nullptr) return SCPI_RES_ERR;
    ModuleReply reply;
    if (!handler::askSelectedModule(context, *kavrix, __func__, ":OUTP?\r\n", reply)) return SCPI_RES_ERR;
    // The module answers its boolean first.
    const bool on = reply.results().firstValue().substr(0, 1) == "1";
    const int channel = kavrix->getSelectedChannel();
    handler::writeRecord(kavrix, channel, LDT_RF_OUT, on ? "1" : "0");
    if (!handler::resultWritten(context, __func__, SCPI_ResultBool(context, on))) return SCPI_RES_ERR;
    IKavriDeviceManager* device = handler::device(context);
    if (device == nullptr) return SCPI_RES_OK;
    const int switched =
        device->SetChannelSwitch(static_cast<uint32_t>(channel), IKavriDeviceManager::ChannelSwitch::RFOutput,
                                 on ? IKavriDeviceManager::On : IKavriDeviceManager::Off);
    return switched == 0 ? SCPI_RES_OK : SCPI_RES_ERR;
}

// std::nullopt makes setOnBothSides stop after the record write, so the Off state passed here is
// never used.
scpi_result_t KavriX_setTriggerSource(scpi_t* context)
{
    int32_t value = 0;
    if (!SCPI_ParamChoice(context, kTriggerSource, &value, true))
        return handler::parameterFailed(context, __func__, 0, handler::kSourceParameter);
    const char* word = choiceWord(kTriggerSource, value);
    // The trigger routing is the module's alone.
    return setOnBothSides(context, __func__, std::string(":TRIGger:SOURce ") + word + "\r\n", LDT_TRG_SRC, word,
                          std::nullopt, IKavriDeviceManager::Off);
}

// Only the tag and the device switch differ from the FM handler below.
scpi_result_t KavriX_setAMTriggerSource(scpi_t* context)
{
    return setModulationSource(context, __func__, ":AM:SOURce ", LDT_AM_SRC,
                               IKavriDeviceManager::ChannelSwitch::AMModulationSource);
}

scpi_result_t KavriX_setFMTriggerSource(scpi_t* context)
{
    return setModulationSource(context, __func__, ":FM:SOURce ", LDT_FM_SRC,
                               IKavriDeviceManager::ChannelSwitch::FMModulationSource);
}

// Host-only: the device gets the installed channel count and the index, and the manager stores the
// index only after the device returned 0.
scpi_result_t KavriX_setTriggerCoupling(scpi_t* context)
{
    int32_t index = 0;
    if (!SCPI_ParamChoice(context, kCoupling, &index, true))
        return handler::parameterFailed(context, __func__, 0, handler::kChannelParameter);
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    Scpi_Kavrix* kavrix = handler::manager(context);
    IKavriDeviceManager* device = handler::device(context);
    if (kavrix == nullptr || device == nullptr) return SCPI_RES_ERR;
    // Indices 1 to 3 join channel index + 1, which must be there (ALL joins the installed ones).
    if (index >= 1 && index <= 3 && index + 1 > kavrix->getNumberofChannels()) {
        char text[handler::kTextSize];
        std::snprintf(text, sizeof text, "channel %d is not installed (%d modules)", int(index) + 1,
                      kavrix->getNumberofChannels());
        return handler::refuse(context, __func__, SCPI_ERROR_DATA_OUT_OF_RANGE, text);
    }
    // The coupling is host hardware only; a refused one keeps the old index.
    if (device->SetTriggerCouple(kavrix->getNumberofChannels(), static_cast<uint8_t>(index)) != 0) return SCPI_RES_ERR;
    kavrix->setTrigSourceCouple(static_cast<uint8_t>(index));
    return SCPI_RES_OK;
}

// Answers from the manager's stored index, not from the device; with no manager it answers as
// index 0, NONE.
scpi_result_t KavriX_getTriggerCoupling(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    Scpi_Kavrix* kavrix = handler::manager(context);
    const uint8_t index = kavrix != nullptr ? kavrix->getTrigSourceCouple() : 0;
    // An index of 5 or more has no word and is refused instead of read past the array.
    if (index >= sizeof kCouplingWords / sizeof kCouplingWords[0])
        return handler::refuse(context, __func__, SCPI_ERROR_PARAMETER_ERROR, "trigger source coupling not set");
    return handler::replyText(context, __func__, kCouplingWords[index]) ? SCPI_RES_OK : SCPI_RES_ERR;
}

// Requires a record, then writes the mask as decimal text to the selected channel's LDT_MODUL_CFG;
// for example, 5 is stored as "5".
scpi_result_t KavriX_setModulCfg(scpi_t* context)
{
    uint32_t mask = 0;
    if (!SCPI_ParamUInt32(context, &mask, true))
        return handler::parameterFailed(context, __func__, 0, handler::kParameter0);
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    if (handler::record(context) == nullptr) return handler::notInitialized(context, __func__);
    // Stored for the GUI as it came; nothing goes to the module or the device.
    char text[32];
    // A uint32_t prints as at most 10 digits, well within the 32-byte buffer.
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(mask));
    handler::writeSelected(handler::manager(context), LDT_MODUL_CFG, text);
    return SCPI_RES_OK;
}

// Choice value 0 stores true and any other stores false; getPwrOnResore answers AUTO for true and
// MANUAL for false.
scpi_result_t KavriX_setPwrOnResore(scpi_t* context)
{
    int32_t mode = 0;
    if (!SCPI_ParamChoice(context, kRestoreMode, &mode, true))
        return handler::parameterFailed(context, __func__, 0, handler::kChannelParameter);
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    // Without a manager the command still succeeds and nothing is stored.
    if (Scpi_Kavrix* kavrix = handler::manager(context)) kavrix->set_powerOnRestore(mode == 0);
    return SCPI_RES_OK;
}

scpi_result_t KavriX_getPwrOnResore(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    Scpi_Kavrix* kavrix = handler::manager(context);
    if (kavrix == nullptr) return SCPI_RES_ERR;
    return handler::replyText(context, __func__, kavrix->get_powerOnRestore() ? "AUTO" : "MANUAL") ? SCPI_RES_OK
                                                                                                   : SCPI_RES_ERR;
}

// The choice value goes to the device as given. Without a device the command succeeds with no
// effect, and getFanMode answers AUTO for 0 and FIXED for anything else.
scpi_result_t KavriX_setFanMode(scpi_t* context)
{
    int32_t mode = 0;
    if (!SCPI_ParamChoice(context, kFanMode, &mode, true))
        return handler::parameterFailed(context, __func__, 0, handler::kChannelParameter);
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    if (IKavriDeviceManager* device = handler::device(context)) device->SetFanMode(mode);
    return SCPI_RES_OK;
}

scpi_result_t KavriX_getFanMode(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    IKavriDeviceManager* device = handler::device(context);
    if (device == nullptr) return SCPI_RES_ERR;
    return handler::replyText(context, __func__, device->GetFanMode() == 0 ? "AUTO" : "FIXED") ? SCPI_RES_OK
                                                                                               : SCPI_RES_ERR;
}

// Without a manager it succeeds with no reply text; without a record it reports not initialized
// instead.
scpi_result_t KavriX_getSlave(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    if (handler::record(context) == nullptr) return handler::notInitialized(context, __func__);
    Scpi_Kavrix* kavrix = handler::manager(context);
    if (kavrix == nullptr) return SCPI_RES_OK;
    ModuleReply reply;
    if (!handler::askSelectedModule(context, *kavrix, __func__, ":SYSTem:INFormation:FIRMware?\r\n", reply))
        return SCPI_RES_ERR;
    // The module's results without its "+OK" and line end, which would end the client's reply early.
    return handler::replyText(context, __func__, reply.results().body) ? SCPI_RES_OK : SCPI_RES_ERR;
}

// IEEE 488.2 status registers, the common commands and the SCPI status built-ins.
#include <string>

#include "context.h"

namespace scpi {
namespace {

// A command that changes a register takes no parameter beyond its own: a surplus refuses it
// with -108 before anything changes.
bool onlyParameters(scpi_t* context, size_t allowed)
{
    // Counts the parameters that are still unread. allowed is 0 for parameterless commands and 1
    // for the enable setters.
    if (SCPI_ParamUnreadCount(context) <= allowed) return true;
    pushError(context, SCPI_ERROR_PARAMETER_NOT_ALLOWED, nullptr, 0);
    return false;
}

scpi_result_t answer(scpi_t* context, int32_t value)
{
    return SCPI_ResultInt32(context, value) > 0 ? SCPI_RES_OK : SCPI_RES_ERR;
}

// Event registers clear when read.
template <typename Register>
scpi_result_t answerAndClear(scpi_t* context, Register& event)
{
    if (!onlyParameters(context, 0)) return SCPI_RES_ERR;
    // The value is copied before it is cleared so the reply shows it as read. The updateStatus
    // call then drops the summary bit that this register fed.
    const Register value = event;
    event = 0;
    updateStatus(context);
    return answer(context, value);
}

// Enable registers: a value 0..limit, of which the bits in `usable` are kept; out of range -222.
template <typename Register>
scpi_result_t setEnable(scpi_t* context, uint32_t limit, uint32_t usable, Register& enable)
{
    uint32_t value = 0;
    // The surplus check comes first, so "*ESE 1,2" gets -108 and leaves the register as it was.
    if (!onlyParameters(context, 1) || !SCPI_ParamUInt32(context, &value, true)) return SCPI_RES_ERR;
    if (value > limit) {
        pushError(context, SCPI_ERROR_DATA_OUT_OF_RANGE, nullptr, 0);
        return SCPI_RES_ERR;
    }
    // A value within range has its unusable bits dropped without an error: "*SRE 255" stores 191,
    // and 65535 stores 32767 in the SCPI enables.
    enable = static_cast<Register>(value & usable);
    updateStatus(context);
    return SCPI_RES_OK;
}

}  // namespace

uint8_t statusByte(scpi_t* context)
{
    Context& s = state(context);
    uint8_t stb = 0;
    // EAV stays set while the error queue holds an entry.
    if (s.queueCount > 0) stb |= SCPI_STB_EAV;
    if (s.questionableEvent & s.questionableEnable) stb |= SCPI_STB_QES;
    if (s.esr & s.ese) stb |= SCPI_STB_ESB;
    if (s.operationEvent & s.operationEnable) stb |= SCPI_STB_OPS;
    // SRQ is set when any summary bit is also enabled in sre. SCPI_CoreSre never stores bit 6, so
    // SRQ does not feed back into itself.
    if (stb & s.sre) stb |= SCPI_STB_SRQ;
    return stb;
}

void updateStatus(scpi_t* context)
{
    Context& s = state(context);
    const uint8_t stb = statusByte(context);
    const bool due = (stb & SCPI_STB_SRQ) != 0;
    // A request is raised when it becomes due, not again while it stays due.
    if (due && !s.serviceRequested && s.interface != nullptr && s.interface->control != nullptr) {
        s.interface->control(context, SCPI_CTRL_SRQ, stb);
    }
    // Recorded even when no control callback is set, so a callback attached later is not fired for
    // a request that was already due.
    s.serviceRequested = due;
}

}  // namespace scpi

using scpi::Context;
using scpi::state;

extern "C" {

scpi_result_t SCPI_CoreCls(scpi_t* context)
{
    if (!scpi::onlyParameters(context, 0)) return SCPI_RES_ERR;
    Context& s = state(context);
    // Clearing the queue drops EAV. The event registers are cleared after it; the enable registers
    // stay.
    scpi::clearErrorQueue(context);
    s.esr = 0;
    s.questionableEvent = 0;
    s.operationEvent = 0;
    scpi::updateStatus(context);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_CoreEse(scpi_t* context)
{
    return scpi::setEnable(context, 255, 0xFF, state(context).ese);
}

scpi_result_t SCPI_CoreEseQ(scpi_t* context)
{
    // Queries do not check for surplus parameters.
    return scpi::answer(context, state(context).ese);
}

scpi_result_t SCPI_CoreEsrQ(scpi_t* context)
{
    return scpi::answerAndClear(context, state(context).esr);
}

scpi_result_t SCPI_CoreIdnQ(scpi_t* context)
{
    const Context& s = state(context);
    std::string text;
    text.reserve(256);
    // The four fields are joined with commas and a null field stays empty, so "a,b,c,d" or
    // "a,,c,d" is sent as it stands, without quotes.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) text.push_back(',');
        if (s.idn[i] != nullptr) text.append(s.idn[i]);
    }
    return scpi::writeValue(context, text.data(), text.size()) > 0 ? SCPI_RES_OK : SCPI_RES_ERR;
}

scpi_result_t SCPI_CoreOpc(scpi_t* context)
{
    if (!scpi::onlyParameters(context, 0)) return SCPI_RES_ERR;
    // The OPC bit is set at once, since the operation has already completed.
    state(context).esr |= SCPI_ESR_OPC;
    scpi::updateStatus(context);
    return SCPI_RES_OK;
}

// Commands run to completion before the next one starts, so the operation is always complete.
scpi_result_t SCPI_CoreOpcQ(scpi_t* context)
{
    return scpi::answer(context, 1);
}

// Bit 6 (the request itself) cannot be enabled.
scpi_result_t SCPI_CoreSre(scpi_t* context)
{
    return scpi::setEnable(context, 255, 0xFF & ~SCPI_STB_SRQ, state(context).sre);
}

scpi_result_t SCPI_CoreSreQ(scpi_t* context)
{
    return scpi::answer(context, state(context).sre);
}

scpi_result_t SCPI_CoreStbQ(scpi_t* context)
{
    return scpi::answer(context, scpi::statusByte(context));
}

// There is nothing pending to wait for, for the same reason given for *OPC?.
scpi_result_t SCPI_CoreWai(scpi_t*)
{
    return SCPI_RES_OK;
}

scpi_result_t SCPI_SystemVersionQ(scpi_t* context)
{
    static const char kVersion[] = "1999.0";
    // The fixed text is sent without quotes, and its terminating NUL is not counted.
    return SCPI_ResultCharacters(context, kVersion, sizeof kVersion - 1) > 0 ? SCPI_RES_OK : SCPI_RES_ERR;
}

scpi_result_t SCPI_StatusQuestionableEventQ(scpi_t* context)
{
    return scpi::answerAndClear(context, state(context).questionableEvent);
}

scpi_result_t SCPI_StatusQuestionableEnableQ(scpi_t* context)
{
    return scpi::answer(context, state(context).questionableEnable);
}

// Bit 15 of the SCPI registers is unused.
scpi_result_t SCPI_StatusQuestionableEnable(scpi_t* context)
{
    return scpi::setEnable(context, 65535, 0x7FFF, state(context).questionableEnable);
}

scpi_result_t SCPI_StatusOperationEventQ(scpi_t* context)
{
    return scpi::answerAndClear(context, state(context).operationEvent);
}

scpi_result_t SCPI_StatusOperationConditionQ(scpi_t* context)
{
    // The condition register is read without being cleared, unlike the event registers.
    return scpi::answer(context, state(context).operationCondition);
}

scpi_result_t SCPI_StatusOperationEnable(scpi_t* context)
{
    return scpi::setEnable(context, 65535, 0x7FFF, state(context).operationEnable);
}

scpi_result_t SCPI_StatusOperationEnableQ(scpi_t* context)
{
    return scpi::answer(context, state(context).operationEnable);
}

scpi_result_t SCPI_StatusPreset(scpi_t* context)
{
    if (!scpi::onlyParameters(context, 0)) return SCPI_RES_ERR;
    Context& s = state(context);
    // Only the enable registers are zeroed; the event registers keep their bits, but their summary
    // bits drop out of the status byte.
    s.questionableEnable = 0;
    s.operationEnable = 0;
    scpi::updateStatus(context);
    return SCPI_RES_OK;
}

}  // extern "C"

// IEEE 488.2 status registers, the common commands and the SCPI status built-ins.
#include <string>

#include "context.h"

namespace scpi {
namespace {

// Reads a register value 0..limit for the enable commands; out of range pushes -222.
bool readRegisterValue(scpi_t* context, uint32_t limit, uint32_t* value) {
    if (!SCPI_ParamUInt32(context, value, true)) return false;
    if (*value > limit) {
        pushError(context, SCPI_ERROR_DATA_OUT_OF_RANGE, nullptr, 0);
        return false;
    }
    return true;
}

scpi_result_t answer(scpi_t* context, int32_t value) {
    return SCPI_ResultInt32(context, value) > 0 ? SCPI_RES_OK : SCPI_RES_ERR;
}

}  // namespace

uint8_t statusByte(scpi_t* context) {
    Context& s = state(context);
    uint8_t stb = 0;
    if (s.queueCount > 0) stb |= SCPI_STB_EAV;
    if (s.questionableEvent & s.questionableEnable) stb |= SCPI_STB_QES;
    if (s.esr & s.ese) stb |= SCPI_STB_ESB;
    if (s.operationEvent & s.operationEnable) stb |= SCPI_STB_OPS;
    if (stb & s.sre) stb |= SCPI_STB_SRQ;
    return stb;
}

void updateStatus(scpi_t* context) {
    Context& s = state(context);
    const uint8_t stb = statusByte(context);
    const bool due = (stb & SCPI_STB_SRQ) != 0;
    // A request is raised when it becomes due, not again while it stays due.
    if (due && !s.serviceRequested && s.interface != nullptr && s.interface->control != nullptr) {
        s.interface->control(context, SCPI_CTRL_SRQ, stb);
    }
    s.serviceRequested = due;
}

}  // namespace scpi

using scpi::Context;
using scpi::state;

extern "C" {

scpi_result_t SCPI_CoreCls(scpi_t* context) {
    Context& s = state(context);
    scpi::clearErrorQueue(context);
    s.esr = 0;
    s.questionableEvent = 0;
    s.operationEvent = 0;
    scpi::updateStatus(context);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_CoreEse(scpi_t* context) {
    uint32_t value = 0;
    if (!scpi::readRegisterValue(context, 255, &value)) return SCPI_RES_ERR;
    state(context).ese = static_cast<uint8_t>(value);
    scpi::updateStatus(context);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_CoreEseQ(scpi_t* context) { return scpi::answer(context, state(context).ese); }

scpi_result_t SCPI_CoreEsrQ(scpi_t* context) {
    Context& s = state(context);
    const uint8_t esr = s.esr;
    s.esr = 0;
    scpi::updateStatus(context);
    return scpi::answer(context, esr);
}

scpi_result_t SCPI_CoreIdnQ(scpi_t* context) {
    const Context& s = state(context);
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) text.push_back(',');
        if (s.idn[i] != nullptr) text.append(s.idn[i]);
    }
    return scpi::writeValue(context, text.data(), text.size()) > 0 ? SCPI_RES_OK : SCPI_RES_ERR;
}

scpi_result_t SCPI_CoreOpc(scpi_t* context) {
    state(context).esr |= SCPI_ESR_OPC;
    scpi::updateStatus(context);
    return SCPI_RES_OK;
}

// Commands run to completion before the next one starts, so the operation is always complete.
scpi_result_t SCPI_CoreOpcQ(scpi_t* context) { return scpi::answer(context, 1); }

scpi_result_t SCPI_CoreSre(scpi_t* context) {
    uint32_t value = 0;
    if (!scpi::readRegisterValue(context, 255, &value)) return SCPI_RES_ERR;
    state(context).sre = static_cast<uint8_t>(value & ~SCPI_STB_SRQ);  // bit 6 cannot be enabled
    scpi::updateStatus(context);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_CoreSreQ(scpi_t* context) { return scpi::answer(context, state(context).sre); }

scpi_result_t SCPI_CoreStbQ(scpi_t* context) { return scpi::answer(context, scpi::statusByte(context)); }

scpi_result_t SCPI_CoreWai(scpi_t*) { return SCPI_RES_OK; }

scpi_result_t SCPI_SystemVersionQ(scpi_t* context) {
    static const char kVersion[] = "1999.0";
    return SCPI_ResultCharacters(context, kVersion, sizeof kVersion - 1) > 0 ? SCPI_RES_OK : SCPI_RES_ERR;
}

scpi_result_t SCPI_StatusQuestionableEventQ(scpi_t* context) {
    Context& s = state(context);
    const uint16_t event = s.questionableEvent;
    s.questionableEvent = 0;
    scpi::updateStatus(context);
    return scpi::answer(context, event);
}

scpi_result_t SCPI_StatusQuestionableEnableQ(scpi_t* context) {
    return scpi::answer(context, state(context).questionableEnable);
}

scpi_result_t SCPI_StatusQuestionableEnable(scpi_t* context) {
    uint32_t value = 0;
    if (!scpi::readRegisterValue(context, 65535, &value)) return SCPI_RES_ERR;
    state(context).questionableEnable = static_cast<uint16_t>(value & 0x7FFF);  // bit 15 is unused
    scpi::updateStatus(context);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_StatusOperationEventQ(scpi_t* context) {
    Context& s = state(context);
    const uint16_t event = s.operationEvent;
    s.operationEvent = 0;
    scpi::updateStatus(context);
    return scpi::answer(context, event);
}

scpi_result_t SCPI_StatusOperationConditionQ(scpi_t* context) {
    return scpi::answer(context, state(context).operationCondition);
}

scpi_result_t SCPI_StatusOperationEnable(scpi_t* context) {
    uint32_t value = 0;
    if (!scpi::readRegisterValue(context, 65535, &value)) return SCPI_RES_ERR;
    state(context).operationEnable = static_cast<uint16_t>(value & 0x7FFF);
    scpi::updateStatus(context);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_StatusOperationEnableQ(scpi_t* context) {
    return scpi::answer(context, state(context).operationEnable);
}

scpi_result_t SCPI_StatusPreset(scpi_t* context) {
    Context& s = state(context);
    s.questionableEnable = 0;
    s.operationEnable = 0;
    scpi::updateStatus(context);
    return SCPI_RES_OK;
}

}  // extern "C"

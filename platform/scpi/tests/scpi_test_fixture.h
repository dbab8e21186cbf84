// A parser context wired to recording callbacks and a command table in the style of the
// instrument's: common commands, optional nodes, queries and a generic "probe" callback whose
// behaviour each test sets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common_command_rows.h"
#include "scpi/scpi.h"

namespace scpi_test {

// Everything the interface callbacks and the probe saw, appended in call order. clearRecord resets
// it between cases.
struct Recorder {
    std::vector<std::string> writes;
    // Kept in step with writes, one entry per write.
    std::vector<size_t> remainingAtWrite;  // arbitrary_remaining when each write was made
    std::vector<int> errors;
    std::vector<std::pair<int, int>> controls;
    int flushes = 0;
    std::vector<int32_t> tags;                     // tags of the probe commands run
    // Set by a test. When it is empty, the probe returns SCPI_RES_OK.
    std::function<scpi_result_t(scpi_t*)> action;  // what the probe does

    // Joins the writes with no separator, so tests compare the exact bytes sent, such as "00\r\n"
    // made of the writes "0", "0" and "\r\n".
    std::string output() const
    {
        std::string all;
        for (const auto& w : writes) all += w;
        return all;
    }
};

// Valid only for a context whose user_context points at a Recorder, as the fixture constructor
// sets it.
inline Recorder& recorder(scpi_t* context)
{
    return *static_cast<Recorder*>(context->user_context);
}

// The tag is recorded before the action runs, so a row whose action fails still shows in tags.
inline scpi_result_t probe(scpi_t* context)
{
    Recorder& r = recorder(context);
    r.tags.push_back(SCPI_CmdTag(context));
    return r.action ? r.action(context) : SCPI_RES_OK;
}

// Tags of the probe rows, counting up from 100 (kFreq 100, kFreqQ 101, kPow 102 and so on), so
// none equals the -1 of the built-in rows.
enum Tag : int32_t {
    kFreq = 100,
    kFreqQ,
    kPow,
    kPowQ,
    kOutp,
    kOutpQ,
    kAmStat,
    kAmIntFreq,
    kSystErrQ,
    kLanIpad,
    kLanMask,
    kTrigSour,
    kListData,
    kGroup,
    kStateFirst,
    kDupFirst,
    kDupSecond,
    kPar,
    kParQ,
    kNoCallback,
};

// Rows are tried in order and the first match runs. The two :DUPlicate rows let tests check that
// only the first runs. :NOCallback has no callback, and the dispatch test expects an
// undefined-header error for it.
inline const scpi_command_t kCommands[] = {
    SCPI_TEST_COMMON_COMMAND_ROWS,
    {"[:SOURce]:FREQuency", probe, kFreq},
    {"[:SOURce]:FREQuency?", probe, kFreqQ},
    {"[:SOURce]:POWer", probe, kPow},
    {"[:SOURce]:POWer?", probe, kPowQ},
    {":OUTPut[:STATe]", probe, kOutp},
    {":OUTPut[:STATe]?", probe, kOutpQ},
    {"[:SOURce]:AM[:STATe]", probe, kAmStat},
    {"[:SOURce]:AM:INTernal:FREQuency", probe, kAmIntFreq},
    {":SYSTem:ERRor[:NEXT]?", probe, kSystErrQ},
    {":SYSTem:COMMunicate:LAN:IPADdress", probe, kLanIpad},
    {":SYSTem:COMMunicate:LAN:MASK", probe, kLanMask},
    {":TRIGger:SOURce", probe, kTrigSour},
    {"[:SOURce]:LIST:DATA", probe, kListData},
    {":TEST:A[:B:C]", probe, kGroup},
    {":STATe:FIRSt", probe, kStateFirst},
    {":DUPlicate", probe, kDupFirst},
    {":DUPlicate", probe, kDupSecond},
    {":PARameter", probe, kPar},
    {":PARameter?", probe, kParQ},
    {":NOCallback", nullptr, kNoCallback},
    {":SYSTem:VERSion?", SCPI_SystemVersionQ, -1},
    {":STATus:QUEStionable[:EVENt]?", SCPI_StatusQuestionableEventQ, -1},
    {":STATus:QUEStionable:ENABle", SCPI_StatusQuestionableEnable, -1},
    {":STATus:QUEStionable:ENABle?", SCPI_StatusQuestionableEnableQ, -1},
    {":STATus:OPERation[:EVENt]?", SCPI_StatusOperationEventQ, -1},
    {":STATus:OPERation:CONDition?", SCPI_StatusOperationConditionQ, -1},
    {":STATus:OPERation:ENABle", SCPI_StatusOperationEnable, -1},
    {":STATus:OPERation:ENABle?", SCPI_StatusOperationEnableQ, -1},
    {":STATus:PRESet", SCPI_StatusPreset, -1},
    SCPI_CMD_LIST_END,
};

class ScpiFixture : public ::testing::Test {
protected:
    // The buffers are members sized here. They are built before the body runs, so their data() is
    // valid when SCPI_Init takes it.
    explicit ScpiFixture(size_t inputSize = 4096, int16_t queueSize = 20)
        : m_input(inputSize), m_queue(static_cast<size_t>(queueSize))
    {
        m_interface.error = [](scpi_t* c, int_fast16_t e) {
            recorder(c).errors.push_back(static_cast<int>(e));
            return 0;
        };
        m_interface.write = [](scpi_t* c, const char* d, size_t n) {
            recorder(c).writes.emplace_back(d, n);
            recorder(c).remainingAtWrite.push_back(c->arbitrary_remaining);
            return n;
        };
        m_interface.control = [](scpi_t* c, scpi_ctrl_name_t ctrl, scpi_reg_val_t val) {
            recorder(c).controls.emplace_back(static_cast<int>(ctrl), static_cast<int>(val));
            return SCPI_RES_OK;
        };
        m_interface.flush = [](scpi_t* c) {
            ++recorder(c).flushes;
            return SCPI_RES_OK;
        };
        // Reset does nothing but report success.
        m_interface.reset = [](scpi_t*) { return SCPI_RES_OK; };
        SCPI_Init(&m_context, kCommands, &m_interface, scpi_units_def, "Orvak Electronics Ltd.", "ZR6391D", "SN42",
                  "11-2023", m_input.data(), m_input.size(), m_queue.data(), queueSize);
        // Set after SCPI_Init so every callback can reach m_recorder through recorder().
        m_context.user_context = &m_recorder;
    }

    // Errors still queued at the end own their device_dependent_info text, which is freed here.
    ~ScpiFixture() override
    {
        scpi_error_t error;
        while (SCPI_ErrorPop(&m_context, &error)) free(error.device_dependent_info);
    }

    // Hands the whole text to SCPI_Input in one call and returns its result.
    bool feed(const std::string& text) { return SCPI_Input(&m_context, text.data(), static_cast<int>(text.size())); }

    // Pops every queued error as "code:text".
    std::vector<std::string> drainQueue()
    {
        std::vector<std::string> all;
        scpi_error_t error;
        while (SCPI_ErrorPop(&m_context, &error)) {
            all.push_back(std::to_string(error.error_code) + ":" +
                          (error.device_dependent_info ? error.device_dependent_info : ""));
            free(error.device_dependent_info);
        }
        return all;
    }

    // A fresh Recorder clears every list and the flush count. The action is carried over, so a
    // test can set it once before a loop of cases.
    void clearRecord()
    {
        Recorder fresh;
        fresh.action = m_recorder.action;
        m_recorder = fresh;
    }

    std::vector<char> m_input;
    std::vector<scpi_error_t> m_queue;
    // Value-initialized, so any callback the constructor does not set stays null.
    scpi_interface_t m_interface{};
    scpi_t m_context{};
    Recorder m_recorder;
};

}  // namespace scpi_test

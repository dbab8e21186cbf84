// A SCPI parser context over a command data base loaded into the interface record, with its
// callbacks bound by name and each command's position as its tag, as the server binds them:
//  - the frame fixture (tests/commands/fixtures) with callbacks that read their parameters through
//    the command frame and note what they were given;
//  - the module's own data base with the library's callbacks, over a real controller on the
//    simulated board.
#pragma once

#include "bsp/bsp_record.h"
#include "bsp/param_stash.h"
#include "simulated_board.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace frame_test {

enum Position : uint32_t {
    POS_COUNT = 0,
    POS_DELAY = 1,
    POS_LEVEL = 2,
    POS_SOURCE = 3,
    POS_PAIR = 4,
    POS_DISABLED = 5,
    POS_EMPTY_Q = 6,
    POS_ERR_Q = 7,
    POS_FREQUENCY = 8,
};

// What the fixture callbacks were last given.
struct Applied {
    uint32_t count = 0;
    double delay = 0;
    float level = 0;
    int32_t source = 0;
    uint64_t frequency = 0;
    std::string name;
    int calls = 0;
};
Applied& applied();

// The module's command data base of this build tree.
std::string moduleDataBase();

// Selects the module's data base with the library's callbacks. The board has the sample
// calibration by default: the power-up recall sets the output level.
struct ModuleCommands {
    bsp_test::BoardFiles board = bsp_test::BoardFiles().calibrated();
};

class FrameHarness {
public:
    explicit FrameHarness(const std::string& fixture = "frame_db.yaml");
    explicit FrameHarness(const ModuleCommands& module);
    ~FrameHarness();
    FrameHarness(const FrameHarness&) = delete;
    FrameHarness& operator=(const FrameHarness&) = delete;

    // Runs one message; the text the parser wrote (results only, no framing).
    std::string run(const std::string& message);
    // The next error queue entry as the error query answers it.
    std::string nextError() { return run(":SYST:ERR?\n"); }
    // The stash from the data base and the power-up setup, as the server's start-up runs it.
    void powerUp();
    // Gives the command at a position another tag (a binding gone wrong).
    void setTag(uint32_t position, int32_t tag) { m_table.at(position).tag = tag; }

    scpi_t* context() { return &m_context; }
    scpi_bsp_if_t* record() { return bsp::record(); }
    ParamStash& stash() { return *ParamStash::getInstance(); }
    // The controller of the module's data base (null with the fixture).
    FpgaControl* controller() { return m_controller; }
    bsp_test::SimulatedBoard& board() { return m_board; }
    const kavri::testsupport::TempRoot& root() { return m_board.root(); }
    std::string confFile(const std::string& name) const { return m_conf + "/" + name; }

private:
    using Resolver = std::function<scpi_command_callback_t(const char* callback)>;
    void bind(const std::string& dataBase, const Resolver& resolve);

    static size_t write(scpi_t* context, const char* data, size_t len);
    static scpi_result_t flush(scpi_t*) { return SCPI_RES_OK; }
    static int error(scpi_t*, int_fast16_t) { return 0; }

    bsp_test::SimulatedBoard m_board;
    FpgaControl* m_controller = nullptr;
    std::string m_conf;
    scpi_t m_context{};
    scpi_interface_t m_interface{};
    std::vector<scpi_command_t> m_table;
    char m_input[4096];
    scpi_error_t m_queue[20];
    std::string m_output;
};

}  // namespace frame_test

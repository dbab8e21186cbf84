// A SCPI parser context over the frame fixture data base, with callbacks that read their
// parameters through the command frame and note what they were given.
#pragma once

#include "bsp_record.h"
#include "command_frame.h"
#include "param_stash.h"

#include "testsupport/build_paths.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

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
};

// What the fixture callbacks were last given.
struct Applied {
    uint32_t count = 0;
    double delay = 0;
    float level = 0;
    int32_t source = 0;
    int calls = 0;
};
Applied& applied();

// The fixture data base loaded into the interface record and bound to the parser; a stash
// over a temporary configuration folder.
class FrameHarness {
public:
    explicit FrameHarness(const std::string& fixture = "frame_db.yaml");
    ~FrameHarness();
    FrameHarness(const FrameHarness&) = delete;
    FrameHarness& operator=(const FrameHarness&) = delete;

    // Runs one message; the text the parser wrote (results only, no framing).
    std::string run(const std::string& message);
    // The next error queue entry as the error query answers it.
    std::string nextError() { return run(":SYST:ERR?\n"); }

    scpi_t* context() { return &m_context; }
    scpi_bsp_if_t* record() { return bsp::record(); }
    ParamStash& stash() { return *ParamStash::getInstance(); }
    const kavri::testsupport::TempRoot& root() const { return m_root; }
    std::string confFile(const std::string& name) const { return m_root.file("conf/" + name); }

private:
    static size_t write(scpi_t* context, const char* data, size_t len);
    static scpi_result_t flush(scpi_t*) { return SCPI_RES_OK; }
    static int error(scpi_t*, int_fast16_t) { return 0; }

    kavri::testsupport::TempRoot m_root;
    scpi_t m_context{};
    scpi_interface_t m_interface{};
    std::vector<scpi_command_t> m_table;
    char m_input[4096];
    scpi_error_t m_queue[20];
    std::string m_output;
};

}  // namespace frame_test

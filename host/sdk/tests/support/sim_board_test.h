// A test on the simulated host board of one profile, in a fresh KAVRI_ROOT: kavri_hwsim
// commands, register values, faults, the trace of pins and I2C transfers, and what the code
// under test logged. Expander settling waits are cut to 1 ms; no KAVRI_SIM_FAIL fault applies.
#pragma once

#include "sim_board/board_state.h"
#include "sim_board/hwsim.h"
#include "support/syslog_capture.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"
#include "wiringpi/sim_gpio.h"
#include "wiringpi/sim_i2c_bus.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace sdk_test {

class SimBoardTest : public ::testing::Test {
protected:
    explicit SimBoardTest(kavri::sim_board::BoardProfile profile) : m_profile(profile) {}

    void SetUp() override
    {
        ASSERT_TRUE(kavri::sim_board::writeBoardProfile(m_profile));
        kavri::wiringpi_sim::resetI2cBus();
        sdk_test::clearSyslog();
    }
    void TearDown() override
    {
        kavri::wiringpi_sim::resetInterrupts();
        kavri::sim_board::writeBoardProfile(kavri::sim_board::BoardProfile::None);
        kavri::wiringpi_sim::resetI2cBus();
    }

    static void hwsim(const std::vector<std::string>& args)
    {
        std::string out, err;
        ASSERT_EQ(kavri::sim_board::runHwsim(args, out, err), 0) << err;
    }
    // A register as stored, in hex without "0x".
    static std::string reg(const std::string& address, const std::string& reg)
    {
        std::string out, err;
        EXPECT_EQ(kavri::sim_board::runHwsim({"reg", address, reg}, out, err), 0) << err;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    static void faults(const std::vector<kavri::sim_board::Fault>& list)
    {
        ASSERT_TRUE(kavri::sim_board::storeFaults(list));
    }
    static void clearTrace() { ::unlink(kavri::sim_board::tracePath().c_str()); }
    // The trace's events of one kind ("pin", "i2c").
    static std::vector<std::string> events(std::string_view kind) { return kavri::sim_board::readTraceEvents(kind); }
    static bool anyStartsWith(const std::vector<std::string>& lines, const std::string& prefix)
    {
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // What the code under test logged: the test seam's notice and a test BIT manager's are
    // left out.
    static std::vector<SyslogLine> logged()
    {
        std::vector<SyslogLine> lines;
        for (const SyslogLine& line : sdk_test::syslogLines())
            if (line.text.rfind("test seam ", 0) != 0 && line.text != "CBIT thread not spawned") lines.push_back(line);
        return lines;
    }

    kavri::testsupport::TempRoot m_root;
    kavri::testsupport::ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    kavri::testsupport::ScopedEnv m_shortSettle{"KAVRI_TEST_EXPANDER_SETTLE_MS", "1"};

private:
    kavri::sim_board::BoardProfile m_profile;
};

}  // namespace sdk_test

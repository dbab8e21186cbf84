// The front panel in the simulated instrument: run-simulator.sh --gui with this build's
// programs in a temporary root on a leased 127.k, on an Xvfb of its own. A user's clicks
// (xdotool, relative to the main window), the battery driven through kavri_hwsim, and the
// module and the channel records as the results.
#include "posix/files.h"
#include "testsupport/child_process.h"
#include "testsupport/module_server.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scpi_client.h"
#include "testsupport/simulator.h"

#include "host_records.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

// Bound for what the GUI does on its own polls (the battery every few seconds).
constexpr auto kGuiBound = std::chrono::milliseconds(120s);

// A program on the PATH, "" when there is none.
std::string onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
    return "";
}

class FrontPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.valid());
        ASSERT_FALSE(onPath("xdotool").empty()) << "xdotool is not installed";
        ASSERT_TRUE(sim.start({"--modules", "1", "--gui"})) << sim.launcher().errorText();
        ASSERT_TRUE(sim.launcher().waitUntil(
            [&] { return sim.launcher().stdoutText().find("The simulated instrument runs") != std::string::npos; },
            kLauncherBound))
            << sim.launcher().stdoutText() << sim.launcher().stderrText();
        const std::string out = sim.launcher().stdoutText();
        const std::string mark = "front panel: display ";
        const size_t at = out.find(mark);
        ASSERT_NE(at, std::string::npos) << out;
        display = out.substr(at + mark.size(), out.find(' ', at + mark.size()) - at - mark.size());
        ASSERT_EQ(display.rfind(':', 0), 0u) << display;
        ASSERT_FALSE(xdotool({"search", "--sync", "--onlyvisible", "--classname", "front_panel"}).empty());
    }

    std::string hostRoot() const { return sim.rootFolder() + "/host"; }
    std::string guiLog() const
    {
        std::string text;
        kavri::readFile(hostRoot() + "/home/kavri/orvak/log/front_panel.log", text, 1 << 20);
        return text;
    }
    bool guiLogged(const std::string& line, size_t from = 0) const
    {
        return guiLog().find(line, from) != std::string::npos;
    }

    // xdotool's output on the launcher's display.
    std::string xdotool(const std::vector<std::string>& args) const
    {
        ChildProcess run;
        ChildOptions options;
        options.args = args;
        options.environment = {"DISPLAY=" + display};
        if (!run.start(onPath("xdotool"), options)) return "";
        const ExitStatus status = run.wait(30s);
        return status.exited && status.code == 0 ? run.stdoutText() : "";
    }
    // A click at a point of the GUI's shown window, as a finger would. The window is looked up
    // each time: the splash's window goes, the main window comes after it.
    void click(int x, int y) const
    {
        std::string window = xdotool({"search", "--onlyvisible", "--classname", "front_panel"});
        window = window.substr(0, window.find('\n'));
        if (!window.empty())
            xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }
    // Taps a button until the module answers `reply` to ":OUTP?". The launcher is ready at the
    // GUI's start, while its splash still shows and takes the taps, as on the instrument; a
    // user taps again (On and Off are the same after a second tap).
    bool tapUntilOutput(int x, int y, const std::string& reply) const
    {
        for (int tap = 0; tap < 12; ++tap) {
            click(x, y);
            if (pollUntil([&] { return sim.ask(1, ":OUTP?") == reply; }, 10s)) return true;
        }
        return false;
    }
    // kavri_hwsim on the host's simulated board; its exit status.
    int hwsim(const std::vector<std::string>& args) const
    {
        ChildProcess run;
        ChildOptions options;
        options.args = args;
        options.environment = {"KAVRI_ROOT=" + hostRoot()};
        if (!run.start(programPath("kavri_hwsim"), options)) return -1;
        const ExitStatus status = run.wait(30s);
        return status.exited ? status.code : -1;
    }
    // Polls the module until it answers `reply` to `query`.
    bool moduleAnswers(const std::string& query, const std::string& reply) const
    {
        return pollUntil([&] { return sim.ask(1, query) == reply; }, kGuiBound);
    }
    HostRecords records() const { return HostRecords(hostRoot() + "/dev/shm/kavriData"); }

    // Xvfb (no display of the test's own) and the one leak of its xcb plugin suppressed.
    ScopedEnv m_display{"DISPLAY", ""};
    ScopedEnv m_suppressions{"LSAN_OPTIONS", "suppressions=" KAVRI_FRONT_PANEL_SUPPRESSIONS};
    // The front panel draws no OpenGL. Where Mesa's DRI driver is installed, the xcb plugin's
    // GLX integration loads it for every window; it keeps a block of its own that LeakSanitizer
    // reports once the driver is unloaded at exit, in frames it can no longer name.
    ScopedEnv m_noGlx{"QT_XCB_GL_INTEGRATION", "none"};
    Simulator sim;
    std::string display;
};

// The RF OUT buttons of the main window's side panel (centres, in window coordinates).
constexpr int kRfOnX = 1140, kRfOffX = 1230, kRfY = 717;

TEST_F(FrontPanel, RfOutButtonsReachTheModuleAndTheRecordsAndSigtermStopsEverything)
{
    EXPECT_TRUE(guiLogged("start Portable GUI application"));
    EXPECT_FALSE(guiLogged("Channels initializarion failure")) << guiLog();
    const struct {
        int x;
        const char* reply;
        double record;
    } clicks[] = {{kRfOnX, "1;+OK", 1}, {kRfOffX, "0;+OK", 0}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.reply);
        EXPECT_TRUE(tapUntilOutput(c.x, kRfY, c.reply)) << sim.ask(1, ":OUTP?");
        EXPECT_TRUE(pollUntil([&] { return records().number(1, LDT_RF_OUT) == c.record; }, kGuiBound))
            << records().number(1, LDT_RF_OUT);
    }

    const ExitStatus status = sim.stopWith(SIGTERM);
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << sim.launcher().stderrText();
    EXPECT_TRUE(sim.processesInRoot().empty());
    EXPECT_EQ(sim.launcher().stderrText().find("LeakSanitizer"), std::string::npos) << sim.launcher().stderrText();
}

TEST_F(FrontPanel, EmptyBatteryProtectsAndAChargedOneRecallsTheFactorySetup)
{
    const std::string factory = sim.ask(1, ":FREQ?");
    {
        ScpiClient host;
        ASSERT_TRUE(host.connect(sim.subnet().address(0, 1), 5025)) << host.errorText();
        EXPECT_EQ(ask(host, ":FREQ 2.5e9\n"), "+OK");
    }
    ASSERT_NE(sim.ask(1, ":FREQ?"), factory);

    ASSERT_EQ(hwsim({"reg", "0b", "0d", "0"}), 0);
    EXPECT_TRUE(pollUntil([&] { return guiLogged("Battery protection ON"); }, kGuiBound)) << guiLog();
    const size_t protectedAt = guiLog().size();
    ASSERT_EQ(hwsim({"reg", "0b", "0d", "80"}), 0);
    EXPECT_TRUE(pollUntil([&] { return guiLogged("Battery protection OFF", protectedAt); }, kGuiBound)) << guiLog();
    EXPECT_TRUE(moduleAnswers(":FREQ?", factory)) << sim.ask(1, ":FREQ?");
}

TEST(FrontPanelLaunch, GuiWithoutTheHostIsRefusedBeforeAnythingStarts)
{
    Simulator sim;
    ASSERT_TRUE(sim.valid());
    std::string errors;
    const ExitStatus status = sim.runToEnd({"--gui", "--no-host"}, &errors);
    EXPECT_TRUE(status.exited && status.code == 2) << status.describe();
    EXPECT_NE(errors.find("--gui needs the host"), std::string::npos) << errors;
    EXPECT_TRUE(sim.processesInRoot().empty());
}

}  // namespace

/*
 * Tests home-relative path composition in two ways. runProbe forks and runs the probe program with
 * exactly the environment a test gives, so the library resolves its home folder fresh at load
 * time; the probe's printed lines are then compared as one string. The other tests change
 * KAVRI_ROOT inside this process after the library is loaded. In every case the expected home is
 * the root followed by "/home/kavri".
 */
#include "host_utils/kavri_path.h"

#include "sim_env/sim_env.h"
#include "testsupport/program_launcher.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the probe with exactly the given environment and returns what it printed.
std::string runProbe(const std::vector<std::string>& environment, const char* argument = nullptr)
{
    // The parent reads until end of file, and that only comes once every write end is closed. So
    // the child closes both ends after dup2, and the parent closes its write end before reading.
    int out[2];
    if (::pipe(out) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        // These pointers point into the caller's strings, which outlive the execve call; execve
        // needs the list to end with a null pointer.
        std::vector<char*> env;
        for (const std::string& item : environment) env.push_back(const_cast<char*>(item.c_str()));
        env.push_back(nullptr);
        // execve does not search PATH, so the first element of the command is used directly as the
        // file to run.
        std::vector<std::string> command = kavri::programCommand(KAVRI_PATH_PROBE);
        if (argument) command.push_back(argument);
        std::vector<char*> args;
        // A non-const std::string::data() gives the writable char* that execve's argument list
        // takes; `command` stays alive until execve.
        for (std::string& item : command) args.push_back(item.data());
        args.push_back(nullptr);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child exits with 127 when execve fails, so a probe that could not start fails here, with
    // whatever it printed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    return text;
}

// Sanitizer settings travel along so the probe behaves like the test.
std::vector<std::string> baseEnvironment()
{
    std::vector<std::string> env;
    // Only these three variables are passed on, so the probe runs without PATH, HOME or KAVRI_ROOT
    // unless a test adds them.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    return env;
}

// The simulated user's home as the probe (a fresh process) composes it.
constexpr const char* kProbeRoot = "/tmp/kavri-root-probe";
// For example "/tmp/kavri-root-probe/home/kavri".
const std::string kProbeHome = std::string(kProbeRoot) + "/home/kavri";

// The root is given here with a trailing slash, yet the expected home has no doubled slash.
// "log.txt" has no leading slash and is glued on as given, giving ".../home/kavrilog.txt", and a
// null suffix gives a null path.
TEST(KavriPath, HomeIsTakenBelowKavriRootAndSuffixesAreAppendedAsGiven)
{
    std::vector<std::string> env = baseEnvironment();
    env.push_back(std::string("KAVRI_ROOT=") + kProbeRoot + "/");
    EXPECT_EQ(runProbe(env), "home=" + kProbeHome + "\nslash=" + kProbeHome +
                                 "/service/kavri_log_service_0.txt\nplain=" + kProbeHome + "log.txt\nnone=(null)\n");
}

TEST(KavriPath, SimulationBuildWithoutKavriRootHasNoHome)
{
    // This check only holds for a simulation build, so the test stops if the build is for
    // hardware.
    ASSERT_FALSE(kavri::hardwareBuild());
    EXPECT_EQ(runProbe(baseEnvironment()), "home=(null)\nslash=(null)\nplain=(null)\nnone=(null)\n");
}

// After clear_all the home function still reports the home, but paths composed afterwards are
// null. The root without a trailing slash yields the same home as in the first test.
TEST(KavriPath, ClearAllForgetsTheHomeForComposedPaths)
{
    std::vector<std::string> env = baseEnvironment();
    env.push_back(std::string("KAVRI_ROOT=") + kProbeRoot);
    EXPECT_EQ(runProbe(env, "clear"), "home=" + kProbeHome + "\nslash=(null)\nplain=(null)\nnone=(null)\n");
}

// The real user's home and name play no part in simulation.
TEST(KavriPath, HomeFollowsARootSetAfterTheLibraryWasLoaded)
{
    // Each root is set after the library was loaded, and both a new CKavriPath and the home
    // function pick it up.
    for (const char* root : {"/tmp/kavri-late-root-a", "/tmp/kavri-late-root-b"}) {
        kavri::testsupport::ScopedEnv env("KAVRI_ROOT", root);
        CKavriPath preset("/orvak/preset");
        ASSERT_NE(preset.get_path(), nullptr) << root;
        EXPECT_EQ(std::string(preset.get_path()), std::string(root) + "/home/kavri/orvak/preset");
        EXPECT_EQ(std::string(get_kavri_home_dir_path()), std::string(root) + "/home/kavri");
    }
    // With no value for KAVRI_ROOT, composing gives a null path.
    kavri::testsupport::ScopedEnv noRoot("KAVRI_ROOT", nullptr);
    EXPECT_EQ(CKavriPath("/orvak/preset").get_path(), nullptr);
}

TEST(KavriPath, ResetAndRecomposeInProcess)
{
    CKavriPath path;
    EXPECT_EQ(path.get_path(), nullptr);
    EXPECT_EQ(path.set_path(nullptr), nullptr);
    // The composed value is only checked when this process knows a home, because its environment
    // may hold no root.
    if (get_kavri_home_dir_path() != nullptr) {
        ASSERT_NE(path.set_path("/a"), nullptr);
        EXPECT_EQ(std::string(path.get_path()), std::string(get_kavri_home_dir_path()) + "/a");
    }
    path.reset_path();
    EXPECT_EQ(path.get_path(), nullptr);
}

TEST(KavriPath, UserIsTheSimulatedUser)
{
    EXPECT_STREQ(CKavriPath::get_user_name(), "kavri");
}

// get_user_home_dir puts the root in front of the real user's passwd home and maps "kavri" to
// root/home/kavri. An unknown name or null gives null. The caller frees each result with free.
TEST(UserHomeDir, NamedUsersHomeFollowsKavriRoot)
{
    kavri::testsupport::TempRoot root;
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const std::string name = entry->pw_name;
    const std::string expected = root.path() + entry->pw_dir;
    char* home = get_user_home_dir(name.c_str());
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home, expected);
    std::free(home);
    char* simulated = get_user_home_dir("kavri");
    ASSERT_NE(simulated, nullptr);
    EXPECT_EQ(simulated, root.path() + "/home/kavri");
    std::free(simulated);
    EXPECT_EQ(get_user_home_dir("no-such-user-kavri"), nullptr);
    EXPECT_EQ(get_user_home_dir(nullptr), nullptr);
}

}  // namespace

// Starts a program of this build tree as a child process, waits for it to become ready by
// polling, and stops it by its process id.
#pragma once

#include "testsupport/temp_root.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavri::testsupport {

// <build>/bin/<name> and <build>/lib of the build tree these tests belong to.
std::string programPath(const std::string& name);
std::string libraryFolder();
// <source tree>/<relative>, for fixtures checked in beside the code (e.g. "sim/...").
std::string sourcePath(const std::string& relative);

struct ExitStatus {
    bool exited = false;  // ended by exit(); code holds the status
    int code = -1;
    int signal = 0;         // ended by this signal
    bool timedOut = false;  // still running when the bound passed
    // "exit 0", "signal 9", "still running", for failure messages.
    std::string describe() const;
};

struct ChildOptions {
    std::vector<std::string> args;         // arguments after the program name
    std::vector<std::string> environment;  // "NAME=value" entries added to (or replacing in) ours
    std::string workingFolder;             // empty: ours
    std::string outputFolder;              // stdout/stderr files go here; empty: /tmp, removed with the object
    std::vector<int> keptDescriptors;      // our descriptors the child keeps open (e.g. a lease's lock)
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // stops the child when it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program (a path; through the emulator in a cross build); false with
    // errorText() when it could not be started. The child gets SIGTERM when this test
    // process dies.
    bool start(const std::string& program, const ChildOptions& options = {});

    pid_t pid() const { return m_pid; }
    bool running();

    // Polls the predicate (every few milliseconds) until it holds; false when the bound passes
    // or the child ends first.
    bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds bound = std::chrono::seconds(10));

    // Waits for the child to end by itself.
    ExitStatus wait(std::chrono::milliseconds bound = std::chrono::seconds(10));

    // SIGTERM, then SIGKILL when it has not ended within the bound; reports how it ended.
    ExitStatus stop(std::chrono::milliseconds bound = std::chrono::seconds(10));

    // Sends a signal to the child (by its pid); false when it is not running.
    bool signal(int signalNumber);

    const std::string& stdoutPath() const { return m_stdoutPath; }
    const std::string& stderrPath() const { return m_stderrPath; }
    std::string stdoutText() const;
    std::string stderrText() const;
    const std::string& errorText() const { return m_error; }

private:
    bool reap(bool block);

    pid_t m_pid = -1;
    ExitStatus m_status;
    std::string m_stdoutPath;
    std::string m_stderrPath;
    std::string m_error;
    bool m_ownsOutput = false;
};

// Polls a predicate until it holds or the bound passes.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound);

}  // namespace kavri::testsupport

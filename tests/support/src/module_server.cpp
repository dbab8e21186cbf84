/*
 * Runs the module SCPI server program against a module folder written under its own temporary
 * root. A ModuleServer either takes a subnet lease of its own or shares one, and points the
 * ModuleRoot at the subnet's module address. start() writes the folder, launches the process and
 * waits for its listening message. runToExit() skips that wait, and restart() needs a clean exit
 * before launching again. Failures leave a reason in m_error.
 */
#include "testsupport/module_server.h"

#include "harness.h"

namespace kavri::testsupport {

ModuleServer::ModuleServer(int module)
    : m_ownSubnet(SubnetLease::acquire()), m_subnet(m_ownSubnet.get()), m_module(m_root.path(), module)
{
    // Without a lease the module keeps the ModuleRoot default of 127.0.(6+module).1.
    if (m_subnet) m_module.address(m_subnet->address(6 + module, 1));
}

ModuleServer::ModuleServer(const SubnetLease& subnet, int module) : m_subnet(&subnet), m_module(m_root.path(), module)
{
    m_module.address(subnet.address(6 + module, 1));
}

ModuleServer& ModuleServer::folderGiven(FolderGiven how)
{
    m_folderGiven = how;
    return *this;
}

ModuleServer& ModuleServer::environment(std::string entry)
{
    m_environment.push_back(std::move(entry));
    return *this;
}

ModuleServer& ModuleServer::libraryFolder(std::string folder)
{
    m_libraryFolder = std::move(folder);
    return *this;
}

ModuleServer& ModuleServer::program(std::string path)
{
    m_program = std::move(path);
    return *this;
}

ModuleServer& ModuleServer::workingFolder(std::string folder)
{
    m_workingFolder = std::move(folder);
    return *this;
}

bool ModuleServer::launch()
{
    ChildOptions options;
    // Argument passes the module folder as the only argument, and Environment passes it in
    // KAVRIX_PATH.
    if (m_folderGiven == FolderGiven::Argument) options.args = {m_module.folder()};
    options.environment = {m_module.environmentEntry(), "KAVRI_SIMULATION=1",
                           "LD_LIBRARY_PATH=" +
                               (m_libraryFolder.empty() ? testsupport::libraryFolder() : m_libraryFolder)};
    if (m_folderGiven == FolderGiven::Environment) options.environment.push_back("KAVRIX_PATH=" + m_module.folder());
    // The test's own entries are added after the defaults.
    options.environment.insert(options.environment.end(), m_environment.begin(), m_environment.end());
    options.workingFolder = m_workingFolder.empty() ? m_root.path() : m_workingFolder;
    options.outputFolder = m_root.path();
    if (m_process.start(m_program.empty() ? programPath("module_scpi_server") : m_program, options)) return true;
    m_error = m_process.errorText();
    return false;
}

bool ModuleServer::waitUntilListening()
{
    // A calibrated start under the sanitizers on a loaded two-core machine takes many seconds;
    // the bound only catches a server that never comes up.
    constexpr std::chrono::seconds kStartBound{90};
    // A single "Waiting for connections" in the captured output counts as listening.
    if (waitForOutput("Waiting for connections", 1, kStartBound)) return true;
    // The process state description and its stderr go into m_error so a test failure shows why the
    // start did not complete.
    m_error = "the server did not come up (" + m_process.wait(std::chrono::milliseconds(0)).describe() +
              "); its errors:\n" + m_process.stderrText();
    return false;
}

bool ModuleServer::start()
{
    m_error.clear();
    return detail::writeHarnessFolder(valid(), m_module, m_error) && launch() && waitUntilListening();
}

ExitStatus ModuleServer::runToExit(std::chrono::milliseconds bound)
{
    m_error.clear();
    if (!detail::writeHarnessFolder(valid(), m_module, m_error)) return {};
    if (!launch()) return {};
    return m_process.wait(bound);
}

bool ModuleServer::restart()
{
    m_error.clear();
    const ExitStatus stopped = m_process.stop();
    // Any end other than an exit with code 0 fails with stderr attached, and no new launch is
    // made.
    if (!stopped.exited || stopped.code != 0) {
        m_error = "the server ended with " + stopped.describe() + "; its errors:\n" + m_process.stderrText();
        return false;
    }
    return launch() && waitUntilListening();
}

size_t ModuleServer::countInOutput(const std::string& text) const
{
    const std::string output = m_process.stdoutText();
    size_t count = 0;
    // Counts non-overlapping occurrences: "aa" in "aaaa" counts 2.
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
    return count;
}

bool ModuleServer::waitForOutput(const std::string& text, size_t count, std::chrono::milliseconds bound)
{
    return m_process.waitUntil([&] { return countInOutput(text) >= count; }, bound);
}

// Returns a "<no reply: ...>" text instead of failing, so a test that compares replies shows the
// client's error in its message.
std::string ask(ScpiClient& client, const std::string& message, std::chrono::milliseconds bound)
{
    std::string reply;
    if (!client.query(message, reply, bound)) return "<no reply: " + client.errorText() + ">";
    return reply;
}

}  // namespace kavri::testsupport

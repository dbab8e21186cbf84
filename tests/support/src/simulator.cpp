/*
 * Runs the simulator launcher script for tests, on a subnet leased for this object, and lets them
 * reach what it starts. start keeps the launcher as m_launcher, and the waitUntil calls then poll
 * its standard output for the exact endpoint lines. The launcher must therefore be started before
 * any wait or stop call. ask, askHost and identity open a new client per call to a module or the
 * host. processesInRoot and moduleProcess find simulator processes by scanning /proc for working
 * folders under the root folder.
 */
#include "testsupport/simulator.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <climits>

#include "testsupport/module_server.h"
#include "testsupport/module_udp_service.h"
#include "testsupport/scpi_client.h"
#include "testsupport/udp_client.h"

namespace kavri::testsupport {

namespace {

std::string launcherPath()
{
    return sourcePath("run-simulator.sh");
}

std::string binFolder()
{
    const std::string program = programPath("module_scpi_server");
    // The launcher gets the folder of the built server program. A path without '/' makes rfind
    // return npos, and substr then keeps the whole path.
    return program.substr(0, program.rfind('/'));
}

// Where a link of a process's /proc folder ("cwd", "exe") points, or empty when it cannot be
// read (also for a zombie).
std::string procLink(const std::string& pid, const char* link)
{
    char target[PATH_MAX];
    // readlink does not write a terminator, so the returned length bounds the string. Failure (-1)
    // and an empty link both give an empty result.
    const ssize_t length = ::readlink(("/proc/" + pid + "/" + link).c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

// The working folder of a process, or empty.
std::string workingFolder(const std::string& pid)
{
    return procLink(pid, "cwd");
}

// The file name of the program a process runs, or empty.
std::string programName(pid_t pid)
{
    const std::string path = procLink(std::to_string(pid), "exe");
    // A path without '/' makes rfind return npos, npos + 1 wraps to 0, and the whole path is kept.
    return path.empty() ? path : path.substr(path.rfind('/') + 1);
}

bool allDigits(const char* text)
{
    for (const char* at = text; *at; ++at)
        if (!std::isdigit(static_cast<unsigned char>(*at))) return false;
    // An empty name is refused, because the loop proves nothing for it.
    return *text != '\0';
}

}  // namespace

// The subnet is leased once, on construction, and every launcher run of this object shares it.
Simulator::Simulator() : m_subnet(SubnetLease::acquire()) {}

std::vector<std::string> Simulator::baseOptions() const
{
    // These options always come first, and the caller's options are appended after them.
    return {"--bin", binFolder(), "--root", rootFolder(), "--subnet", m_subnet->prefix()};
}

ChildOptions Simulator::launcherOptions(const std::vector<std::string>& options) const
{
    ChildOptions childOptions;
    childOptions.args = baseOptions();
    childOptions.args.insert(childOptions.args.end(), options.begin(), options.end());
    childOptions.outputFolder = m_temp.path();
    childOptions.environment = m_environment;
    // The launcher takes its subnet's lock through our lease.
    childOptions.keptDescriptors = {m_subnet->lockDescriptor()};
    return childOptions;
}

bool Simulator::start(const std::vector<std::string>& options)
{
    // Each start replaces any earlier launcher object, so later waits and stops act on the newest
    // run only.
    m_launcher = std::make_unique<ChildProcess>();
    return m_launcher->start(launcherPath(), launcherOptions(options));
}

ExitStatus Simulator::runToEnd(const std::vector<std::string>& options, std::string* errorOutput)
{
    // A local child, separate from m_launcher, waited on for at most kLauncherBound; a failed
    // start returns a default ExitStatus.
    ChildProcess run;
    if (!run.start(launcherPath(), launcherOptions(options))) return {};
    const ExitStatus status = run.wait(kLauncherBound);
    if (errorOutput) *errorOutput = run.stderrText();
    return status;
}

std::string Simulator::endpointLine(int module) const
{
    // Must equal the launcher's announcement byte for byte, newline included, because
    // waitUntilRunning searches for the exact text, for example "module 2: <address>:<port>\n".
    return "module " + std::to_string(module) + ": " + address(module) + ":" + std::to_string(port(module)) + "\n";
}

std::string Simulator::maintenanceLine(int module) const
{
    return "module " + std::to_string(module) + " maintenance: " + address(module) + ":" +
           std::to_string(ModuleUdpService::kPort) + " (UDP)\n";
}

bool Simulator::waitUntilRunning(int count)
{
    // Keeps polling until the output holds both lines for each of modules 1 to count; with count 0
    // the predicate is true at once.
    return m_launcher->waitUntil(
        [&] {
            const std::string output = m_launcher->stdoutText();
            for (int module = 1; module <= count; ++module) {
                if (output.find(endpointLine(module)) == std::string::npos ||
                    output.find(maintenanceLine(module)) == std::string::npos)
                    return false;
            }
            return true;
        },
        kLauncherBound);
}

std::string Simulator::hostLine() const
{
    return "host: " + hostAddress() + ":" + std::to_string(m_hostPort) + " (maintenance UDP " +
           std::to_string(ModuleUdpService::kPort) + ")\n";
}

bool Simulator::waitUntilInstrumentRunning(int count)
{
    // The host line is looked for only after every module has been announced.
    return waitUntilRunning(count) &&
           m_launcher->waitUntil([&] { return m_launcher->stdoutText().find(hostLine()) != std::string::npos; },
                                 kLauncherBound);
}

ExitStatus Simulator::stopWith(int signalNumber)
{
    // If the signal cannot be sent, this returns a default ExitStatus without waiting.
    if (!m_launcher->signal(signalNumber)) return {};
    return m_launcher->wait(kLauncherBound);
}

std::string Simulator::ask(int module, const std::string& message) const
{
    ScpiClient client;
    // A failed connect gives a marker text rather than an empty reply, so a test's mismatch
    // message shows why.
    if (!client.connect(address(module), port(module))) return "<no reply: " + client.errorText() + ">";
    return testsupport::ask(client, message + "\n");
}

std::string Simulator::askHost(const std::string& message) const
{
    ScpiClient client;
    if (!client.connect(hostAddress(), m_hostPort)) return "<no reply: " + client.errorText() + ">";
    return testsupport::ask(client, message + "\n");
}

std::optional<maint::Datagram> Simulator::identity(int module) const
{
    UdpClient tool(toolAddress());
    return askIdentity(tool, address(module));
}

std::string Simulator::configFile(int module, const std::string& name) const
{
    return moduleFolder(module) + "/usr/local/kavri/conf/" + name;
}

std::vector<pid_t> Simulator::processesInRoot() const
{
    std::vector<pid_t> found;
    // Lists every numeric /proc entry. A process that has ended or cannot be read has an empty
    // working folder and is skipped.
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    // The trailing '/' keeps a sibling folder sharing the root's name as a prefix from matching,
    // and leaves out a process whose working folder is the root itself.
    const std::string prefix = rootFolder() + "/";
    while (const dirent* entry = ::readdir(proc)) {
        if (!allDigits(entry->d_name)) continue;
        // rfind with position 0 is a starts-with test.
        if (workingFolder(entry->d_name).rfind(prefix, 0) == 0)
            found.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
    }
    ::closedir(proc);
    return found;
}

pid_t Simulator::moduleProcess(int module, const std::string& program) const
{
    // The first process whose working folder is exactly the module's folder and whose program file
    // name matches wins; -1 means none did.
    for (const pid_t pid : processesInRoot())
        if (workingFolder(std::to_string(pid)) == moduleFolder(module) && programName(pid) == program) return pid;
    return -1;
}

}  // namespace kavri::testsupport

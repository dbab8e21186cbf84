/*
 * Runs the module UDP maintenance service on a written module folder and checks that it answers.
 * start() writes the folder, starts the process with the flash.inf path as its argument, and polls
 * with MXID until an Identity reply comes. launch() does the same without rewriting the folder,
 * and runToExit() only runs the process to its end. askIdentity sends one MXID and accepts only a
 * reply that has a maintenance header and the Identity opcode.
 */
#include "testsupport/module_udp_service.h"

#include "testsupport/actions_log.h"

#include "harness.h"

#include "maint/packet.h"

namespace kavri::testsupport {

namespace {

// kReadyBound bounds the whole wait for an answer, while kProbeWait bounds each single MXID
// attempt.
constexpr std::chrono::seconds kReadyBound{20};
constexpr std::chrono::milliseconds kProbeWait{200};

}  // namespace

ModuleUdpService::ModuleUdpService(int module) : m_subnet(SubnetLease::acquire()), m_module(m_root.path(), module)
{
    if (m_subnet) m_module.address(m_subnet->address(6 + module, 1));
}

ModuleUdpService& ModuleUdpService::environment(std::string entry)
{
    m_environment.push_back(std::move(entry));
    return *this;
}

bool ModuleUdpService::startProcess()
{
    ChildOptions options;
    options.args = {flashInfPath()};
    // KAVRI_SIM_FAIL is set empty, and the test's own entries come after it.
    options.environment = {m_module.environmentEntry(), "KAVRI_SIMULATION=1", "KAVRI_SIM_FAIL="};
    options.environment.insert(options.environment.end(), m_environment.begin(), m_environment.end());
    options.workingFolder = m_root.path();
    options.outputFolder = m_root.path();
    if (m_process.start(programPath("module_udp_service"), options)) return true;
    m_error = m_process.errorText();
    return false;
}

bool ModuleUdpService::waitUntilAnswering()
{
    const std::unique_ptr<UdpClient> probe = client(0, 8);
    if (probe && probe->valid() &&
        m_process.waitUntil([&] { return askIdentity(*probe, address(), kProbeWait).has_value(); }, kReadyBound))
        return true;
    m_error = "the service did not answer MXID (" + m_process.wait(std::chrono::milliseconds(0)).describe() +
              "); its output:\n" + m_process.stdoutText() + m_process.stderrText();
    return false;
}

bool ModuleUdpService::start()
{
    m_error.clear();
    return detail::writeHarnessFolder(valid(), m_module, m_error) && startProcess() && waitUntilAnswering();
}

bool ModuleUdpService::launch()
{
    m_error.clear();
    return startProcess() && waitUntilAnswering();
}

ExitStatus ModuleUdpService::runToExit(std::chrono::milliseconds bound)
{
    m_error.clear();
    if (!detail::writeHarnessFolder(valid(), m_module, m_error) || !startProcess()) return {};
    return m_process.wait(bound);
}

std::string ModuleUdpService::logText() const
{
    return m_root.readFile("tmp/zrx_udp_service.log");
}

std::vector<std::string> ModuleUdpService::recordedCommands() const
{
    return testsupport::recordedCommands(m_root.path());
}

std::unique_ptr<UdpClient> ModuleUdpService::client(int c, int d) const
{
    return std::make_unique<UdpClient>(m_subnet ? m_subnet->address(c, d) : std::string("127.0.0.1"));
}

std::optional<maint::Datagram> askIdentity(UdpClient& client, const std::string& address,
                                           std::chrono::milliseconds timeout)
{
    if (!client.sendTo(address, ModuleUdpService::kPort, "MXID", 4)) return std::nullopt;
    // Only one datagram is read, so any other reply ends this attempt with nullopt.
    const std::optional<UdpDatagram> reply = client.receive(timeout);
    if (!reply) return std::nullopt;
    const maint::Datagram d = maintDatagram(*reply);
    if (!maint::hasHeader(d) || maint::opcodeOf(d.packet) != maint::Opcode::Identity) return std::nullopt;
    return d;
}

}  // namespace kavri::testsupport

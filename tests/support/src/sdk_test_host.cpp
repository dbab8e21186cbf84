/*
 * Starts the sdk_test_host program on a temporary root prepared with host setup files and reports
 * when its SCPI port is ready. The constructors take or share a subnet lease and install the
 * setups. start() passes the subnet prefix and the chosen options, then waits for the port file
 * and a working connection.
 */
#include "testsupport/sdk_test_host.h"

#include <cstdlib>

#include "posix/files.h"
#include "testsupport/build_paths.h"

namespace kavri::testsupport {

// Installs the network script as executable and, for channels 1 to 4, a JSON file and a preset
// folder. Each step runs even after an earlier one failed, because done sits on the right of &&;
// the result is false if any step failed.
bool installHostSetups(const TempRoot& root)
{
    const std::string assets = kHostSetupDir;
    const auto copy = [&](const std::string& from, const std::string& to, unsigned mode) {
        std::string content;
        // Each source is read with a 1 MiB limit.
        return kavri::readFile(assets + "/" + from, content, 1024 * 1024).ok() && root.writeFile(to, content, mode);
    };
    bool done = copy("bin/mx_get_net_config.sh", "usr/local/bin/mx_get_net_config.sh", 0755);
    for (int ch = 1; ch <= 4; ++ch) {
        const std::string n = std::to_string(ch);
        done = copy("json/ch" + n + ".json", "home/kavri/orvak/json/ch" + n + ".json", 0644) && done;
        done = root.makeFolder("home/kavri/orvak/preset/" + n) && done;
    }
    return done;
}

SdkTestHost::SdkTestHost() : m_subnet(SubnetLease::acquire()), m_lease(m_subnet.get())
{
    m_installed = m_root.valid() && installHostSetups(m_root);
}

SdkTestHost::SdkTestHost(const SubnetLease& shared) : m_lease(&shared)
{
    m_installed = m_root.valid() && installHostSetups(m_root);
}

SdkTestHost& SdkTestHost::environment(std::string entry)
{
    m_environment.push_back(std::move(entry));
    return *this;
}

SdkTestHost& SdkTestHost::moduleWait(int seconds)
{
    m_moduleWait = seconds;
    return *this;
}

SdkTestHost& SdkTestHost::modules(int count)
{
    m_modules = count;
    return *this;
}

SdkTestHost& SdkTestHost::bootSetup(int index)
{
    m_bootSetup = index;
    return *this;
}

SdkTestHost& SdkTestHost::channel(int selected)
{
    m_channel = selected;
    return *this;
}

bool SdkTestHost::start()
{
    if (!valid()) {
        m_error = "no subnet or temporary root, or the setups are missing";
        return false;
    }
    ChildOptions options;
    options.environment = {m_root.environmentEntry(), "KAVRI_SIMULATION=1", "KAVRI_MODULE_SUBNET=" + m_lease->prefix()};
    options.environment.insert(options.environment.end(), m_environment.begin(), m_environment.end());
    options.args = {"--module-wait", std::to_string(m_moduleWait)};
    // Options left at 0, or a negative boot setup, are not passed to the program.
    if (m_modules != 0) options.args.insert(options.args.end(), {"--modules", std::to_string(m_modules)});
    if (m_bootSetup >= 0) options.args.insert(options.args.end(), {"--boot-setup", std::to_string(m_bootSetup)});
    if (m_channel != 0) options.args.insert(options.args.end(), {"--channel", std::to_string(m_channel)});
    options.workingFolder = m_root.path();
    options.outputFolder = m_root.path();
    if (!m_process.start(programPath("sdk_test_host"), options)) {
        m_error = m_process.errorText();
        return false;
    }
    const bool ready = m_process.waitUntil(
        [&] {
            const std::string text = m_root.readFile("run/kavri/scpi-ready");
            // A file without its final newline is treated as still being written and is read again
            // on the next poll.
            if (text.empty() || text.back() != '\n') return false;
            m_port = static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 10));
            // The port must also accept a connection, so a port that is written but not yet
            // listening does not count.
            return m_port != 0 && acceptsConnections(address(), m_port);
        },
        std::chrono::seconds(30));
    if (!ready) m_error = "sdk_test_host did not become ready: " + m_process.stderrText();
    return ready;
}

bool SdkTestHost::connect(ScpiClient& client, const std::string& source) const
{
    client.setSourceAddress(source);
    return client.connect(address(), m_port);
}

}  // namespace kavri::testsupport

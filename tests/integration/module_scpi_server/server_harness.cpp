/*
 * ServerHarness writes a configuration folder into a temporary root and starts the server with the
 * test library in simulation mode. A subnet lease taken at construction supplies the address the
 * server binds and clients connect to. launch does the shared work: it writes the data base and a
 * flash.inf, then starts the process. start then waits for the listening line, and runToExit waits
 * up to 20 s for the process to end. Output checks poll the process's standard output.
 */
#include "server_harness.h"

namespace module_server_test {

ServerHarness::ServerHarness() : m_subnet(SubnetLease::acquire())
{
    // Without a lease m_address stays empty, and every later launch returns false.
    if (m_subnet) m_address = m_subnet->address(7, 1);
}

bool ServerHarness::launch(const ServerSetup& setup)
{
    // Nothing is written or started when the root or the lease is missing.
    if (!m_root.valid() || !m_subnet) return false;
    m_configFolder = setup.configFolder;
    m_root.makeFolder(m_configFolder);
    // With writeDataBase false no data base file exists, for start-up failure cases; an empty
    // dataBase text means the fixture data base.
    if (setup.writeDataBase)
        m_root.writeFile(m_configFolder + "/zrx_scpi_db.yaml",
                         setup.dataBase.empty() ? fixtureDataBase() : setup.dataBase);
    std::string flashInf = setup.flashInfExtra;
    // The U slot carries the leased address; the W slot is written only for a port other than
    // 5025, so the default case checks that the server falls back on its own.
    if (setup.withAddress) flashInf += "[U]:[" + m_address + "]\n";
    if (m_port != 5025) flashInf += "[W]:[" + std::to_string(m_port) + "]\n";
    m_root.writeFile(m_configFolder + "/flash.inf", flashInf);

    ChildOptions options;
    // The argument is the absolute folder from m_root.file, so it works whatever the working
    // folder.
    if (setup.folderArgument) options.args = {configFolder()};
    options.workingFolder = setup.workingFolder;
    options.environment = {m_root.environmentEntry(), "KAVRI_SIMULATION=1", "LD_LIBRARY_PATH=" + setup.libraryFolder};
    // Setup entries come after the base entries, so a test's variables are added to the root,
    // simulation and library settings.
    options.environment.insert(options.environment.end(), setup.environment.begin(), setup.environment.end());
    options.outputFolder = m_root.path();
    return m_process.start(setup.program.empty() ? programPath("module_scpi_server") : setup.program, options);
}

bool ServerHarness::start(const ServerSetup& setup)
{
    // With a failed launch the output wait is skipped (short-circuit) and false is returned.
    return launch(setup) && waitForOutput("Waiting for connections");
}

ExitStatus ServerHarness::runToExit(const ServerSetup& setup)
{
    // An empty ExitStatus marks a server that was never started.
    if (!launch(setup)) return {};
    return m_process.wait(std::chrono::seconds(20));
}

size_t ServerHarness::countInOutput(const std::string& text) const
{
    const std::string output = m_process.stdoutText();
    size_t count = 0;
    // Matches do not overlap, because the search resumes after each one: "aa" occurs twice in
    // "aaaa".
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
    return count;
}

bool ServerHarness::waitForOutput(const std::string& text, size_t count)
{
    return m_process.waitUntil([&] { return countInOutput(text) >= count; });
}

std::string ask(ScpiClient& client, const std::string& message)
{
    std::string reply;
    // A failed query becomes a text reply, so an equality check shows the client's error in its
    // message.
    if (!client.query(message, reply)) return "<no reply: " + client.errorText() + ">";
    return reply;
}

std::string fixtureDataBase()
{
    return readWholeFile(std::string(TEST_FIXTURE_FOLDER) + "/zrx_scpi_db.yaml");
}

std::string blockBytes(size_t length)
{
    static const std::string pattern = "-ERR\r\n0123456789";
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = pattern[i % pattern.size()];
    return bytes;
}

}  // namespace module_server_test

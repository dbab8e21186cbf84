/*
 * Writes and removes the readiness file that holds the SCPI port, both resolving their fixed paths
 * through kavri::builtinPath.
 */
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "eth_scpi_server/eth_scpi_server.h"
#include "posix/atomic_file.h"
#include "posix/files.h"
#include "sim_env/sim_env.h"

namespace host_service {

namespace {

const char* const kRunFolder = "/run/kavri";
const char* const kReadyFile = "/run/kavri/scpi-ready";

}  // namespace

void signal_scpi_ready(int scpi_port)
{
    const std::string folder = kavri::builtinPath(kRunFolder);
    const std::string path = kavri::builtinPath(kReadyFile);
    const std::string text = std::to_string(scpi_port) + "\n";
    // An empty path makes no folder and writes nothing, and any failed step logs one error and
    // skips the success line.
    if (path.empty() || !kavri::makeDirectories(folder) || !kavri::replaceFile(path, text.data(), text.size()).ok()) {
        kavri::syslogMirror(LOG_ERR, "Failed to create SCPI ready file");
        return;
    }
    kavri::syslogMirror(LOG_INFO, "SCPI readiness signaled on port %d", scpi_port);
}

void clear_scpi_ready()
{
    const std::string path = kavri::builtinPath(kReadyFile);
    kavri::makeDirectories(kavri::builtinPath(kRunFolder));
    // The result of unlink is ignored, so a file that is already gone is no error.
    if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace host_service

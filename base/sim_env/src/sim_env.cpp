#include "sim_env/sim_env.h"

#include "posix/files.h"
#include "posix/rotating_log.h"

#include <arpa/inet.h>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

namespace kavri {

namespace {
std::string envOr(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return (value && *value) ? std::string(value) : std::string(fallback);
}

// A root that resolves to "/" would put the built-in paths on the machine's own folders.
bool machineRoot(const std::string& root)
{
    thread_local std::string lastRoot;
    thread_local bool lastAnswer = false;
    if (root != lastRoot) {
        char resolved[PATH_MAX];
        lastAnswer = root == "/" || (::realpath(root.c_str(), resolved) && std::strcmp(resolved, "/") == 0);
        lastRoot = root;
    }
    return lastAnswer;
}
}  // namespace

bool hardwareBuild()
{
    return KAVRI_HARDWARE != 0;
}

bool simulationMode()
{
    return envOr("KAVRI_SIMULATION", "") == "1";
}

std::string kavriRoot()
{
    std::string root = envOr("KAVRI_ROOT", "");
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

std::string builtinPath(std::string_view absolutePath)
{
    const std::string root = kavriRoot();
    if (root.empty() || (!hardwareBuild() && machineRoot(root)))
        return hardwareBuild() ? std::string(absolutePath) : std::string();
    if (absolutePath.empty() || absolutePath.front() != '/') return root + "/" + std::string(absolutePath);
    return root + std::string(absolutePath);
}

bool requireRoot(const char* programName)
{
    const std::string root = kavriRoot();
    if (hardwareBuild() || (!root.empty() && !machineRoot(root))) return true;
    std::fprintf(
        stderr, "%s: KAVRI_ROOT is not set or is \"/\"; this build runs only in simulation under a KAVRI_ROOT folder\n",
        programName);
    return false;
}

std::string moduleSubnet()
{
    return envOr("KAVRI_MODULE_SUBNET", "192.168");
}

std::string moduleAddress(int moduleNumber)
{
    return moduleSubnet() + "." + std::to_string(6 + moduleNumber) + ".1";
}

std::string hostAddress()
{
    return moduleSubnet() + ".0.1";
}

bool destinationAllowed(uint32_t addressNetworkOrder, std::string* why)
{
    if (hardwareBuild()) return true;
    if ((ntohl(addressNetworkOrder) >> 24) == 127) return true;
    if (why) {
        char text[INET_ADDRSTRLEN] = {};
        in_addr in{};
        in.s_addr = addressNetworkOrder;
        inet_ntop(AF_INET, &in, text, sizeof text);
        *why = std::string("destination ") + text + " refused: simulation builds reach only 127.0.0.0/8";
    }
    return false;
}

bool destinationAllowed(const std::string& dottedAddress, std::string* why)
{
    in_addr in{};
    if (inet_pton(AF_INET, dottedAddress.c_str(), &in) != 1) {
        if (why) *why = "destination '" + dottedAddress + "' refused: not an IPv4 address";
        return false;
    }
    return destinationAllowed(in.s_addr, why);
}

void syslogMirror(int priority, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    const std::string folder = kavriRoot().empty() ? std::string() : builtinPath("/var/log");
    // Without a daemon the C library tries a new socket for every line; the mirror keeps the
    // line in simulation. The board build always logs.
    if (folder.empty() || hardwareBuild() || kavri_syslog_daemon_listens() != 0) syslog(priority, "%s", text);
    if (folder.empty()) return;

    std::string line(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    // A FIFO or a link at the path is refused without blocking the program that logs; the
    // file keeps the bound of a board's logs, so a long run cannot fill the disk. The folder
    // is made only when the line could not be written.
    const std::string file = folder + "/syslog";
    if (!appendToBoundedLog(file, line) && makeDirectories(folder)) appendToBoundedLog(file, line);
}

}  // namespace kavri

// The update push: the file is read whole, framed once and sent unchanged to each module in
// turn, so every module gets the same bytes and one slow module cannot change what the next
// one sees.
#include "instrument_sdk/ModuleUpdate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "instrument_sdk/Scpi_Kavrix.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "scpi_input/module_message.h"
#include "sim_env/sim_env.h"

namespace kavri::update {

std::string updateFolder()
{
    return builtinPath(KAVRIX_SW_UPDATE_PATH);
}

namespace {

std::string headerText(std::string_view command, size_t dataSize)
{
    const std::string size = std::to_string(dataSize);
    std::string header(command);
    header += " #";
    header += std::to_string(size.size());
    header += size;
    return header;
}

}  // namespace

std::string updateMessage(std::string_view command, std::string_view data)
{
    const std::string header = headerText(command, data.size());
    std::string message;
    message.reserve(header.size() + data.size() + 2);
    message += header;
    message += data;
    message += "\r\n";
    return message;
}

// Returns the full path of a regular file in folder whose name contains key. That is the entry
// named exactly preferred when one matches, otherwise the first match in name order. It is empty
// when folder is empty, cannot be opened or holds no match. When names is given it receives every
// entry except . and .., matched or not, in sorted order.
std::string findUpdateFile(const std::string& folder, std::string_view key, const char* preferred,
                           std::vector<std::string>* names)
{
    if (folder.empty()) return {};
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return {};
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") entries.push_back(name);
    }
    ::closedir(dir);
    // Name order, so the choice does not depend on how the folder lists its entries.
    std::sort(entries.begin(), entries.end());
    std::string found;
    for (const std::string& name : entries) {
        // The key filter runs first, so a preferred name that does not contain key is never
        // chosen.
        if (name.find(key) == std::string::npos) continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        // lstat does not follow links, so a link to a regular file is skipped just like
        // directories and other entries.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (preferred != nullptr && name == preferred) {
            found = path;
            break;
        }
        // Only the first match in name order becomes the fallback; a later match replaces it only
        // by being the preferred name.
        if (found.empty()) found = path;
    }
    // names is filled only after a successful scan; when the folder is empty or cannot be opened
    // it is left as the caller gave it.
    if (names != nullptr) *names = std::move(entries);
    return found;
}

// One process-wide mutex, made on first use, held by sendSoftwareUpdate and
// sendFPGAUpdateSCPICommandtoKavriX across their whole search and push, so those two never
// overlap.
std::mutex& updateLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace kavri::update

namespace {

using kavri::syslogMirror;

// Why readWhole gave no content; pushSoftware and pushFpga turn each case into their own log line
// and a false result.
enum class ReadResult {
    Read,
    Unopened,  // missing, not a regular file, or a link
    Empty,
    Short,
    NoMemory
};

// The whole regular file; a link is never followed.
ReadResult readWhole(const std::string& path, std::string& content, size_t& size)
{
    // Reset first, so after Unopened the caller sees 0, and after NoMemory it sees the byte count
    // that could not be allocated.
    size = 0;
    // O_NOFOLLOW makes open fail on a link; O_NONBLOCK keeps open from waiting on a FIFO, which
    // fstat then turns away as not regular.
    kavri::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::Unopened;
    size = static_cast<size_t>(st.st_size);
    if (size == 0) return ReadResult::Empty;
    // A file too large to hold raises bad_alloc here, which becomes NoMemory instead of leaving
    // the function.
    try {
        content.resize(size);
    } catch (const std::bad_alloc&) {
        return ReadResult::NoMemory;
    }
    // A file that shrank or grew meanwhile is not the file that was measured.
    char extra;
    // Read counts as done only when readFully returns exactly size bytes and a further one-byte
    // read returns 0. A file measured at 100 bytes that now holds 120 gives 100 and then 1, so it
    // is Short.
    if (kavri::readFully(fd.get(), content.data(), size) != static_cast<ssize_t>(size) ||
        kavri::readFully(fd.get(), &extra, 1) != 0)
        return ReadResult::Short;
    return ReadResult::Read;
}

// The request client takes an int length.
static_assert(kavri::scpi_input::kModuleMessageMaxBytes <= static_cast<size_t>(INT_MAX));

// The framed message, or false (logged) when it cannot be had: a module takes no longer
// message, and would only drop it after it was sent whole.
bool frame(const char* command, const std::string& data, std::string& message)
{
    // The length is worked out from the header alone before anything is allocated, so an oversize
    // file is turned away without building it. For 1000000 data bytes the header adds " #7" and
    // "1000000", so total is strlen(command) + 10 + 1000000 + 2.
    const size_t total = kavri::update::headerText(command, data.size()).size() + data.size() + 2;
    if (total > kavri::scpi_input::kModuleMessageMaxBytes) {
        syslogMirror(LOG_ERR, "Update of %zu bytes is larger than a module takes (%zu bytes with its command)",
                     data.size(), kavri::scpi_input::kModuleMessageMaxBytes);
        return false;
    }
    try {
        // updateMessage can still throw bad_alloc from reserve; that is logged and turned into
        // false.
        message = kavri::update::updateMessage(command, data);
        return true;
    } catch (const std::bad_alloc&) {
        syslogMirror(LOG_ERR, "Failed to allocate %zu bytes for SCPI update command", total);
        return false;
    }
}

// Each module in turn; false when any of them did not accept.
template <typename BeforeEach, typename OnFailure>
bool sendToEveryModule(const Scpi_Kavrix& kavrix, const std::string& message, BeforeEach before, OnFailure failed)
{
    bool result = true;
    // The module count is capped at KAVRI_MAX_MODULES, and module i is reached through link(i +
    // 1), so links are numbered from 1.
    const int modules = std::min(kavrix.getNumberofChannels(), KAVRI_MAX_MODULES);
    // A refusal does not stop the loop: every module still gets the message, and result only
    // records that one failed.
    for (int i = 0; i < modules; ++i) {
        before(i);
        if (!Scpi_Kavrix::checkKavriReply(kavrix.link(i + 1).request(message))) {
            failed(i);
            result = false;
        }
    }
    return result;
}

// Reads, frames and sends the package, then unlinks it whether or not the modules accepted. A read
// or framing failure returns before the unlink, so the file stays in place.
bool pushSoftware(const Scpi_Kavrix& kavrix, const std::string& package)
{
    std::string data;
    size_t size = 0;
    switch (readWhole(package, data, size)) {
    case ReadResult::Read:
        break;
    case ReadResult::NoMemory:
        syslogMirror(LOG_ERR, "Failed to allocate %u bytes for update file", static_cast<unsigned>(size));
        return false;
    case ReadResult::Short:
        syslogMirror(LOG_ERR, "Failed to read update file: %s", package.c_str());
        return false;
    case ReadResult::Unopened:
    case ReadResult::Empty:
        syslogMirror(LOG_ERR, "Invalid update file size: %s", package.c_str());
        return false;
    }
    std::string message;
    if (!frame(RSBPI_SYST_UPD_SOFT, data, message)) return false;
    // Swapping with an empty string frees the raw copy's memory, so only the framed message is
    // held during the per-module requests.
    std::string().swap(data);

    const bool result = sendToEveryModule(
        kavrix, message, [](int i) { syslogMirror(LOG_INFO, "Sending software update to KavriX module %d", i); },
        [](int i) { syslogMirror(LOG_ERR, "KavriX module %d software update failed", i); });
    std::string().swap(message);
    // A failed unlink is only logged; it does not change the push result.
    if (::unlink(package.c_str()) != 0)
        syslogMirror(LOG_ERR, "failed to remove %s: %s", package.c_str(), std::strerror(errno));
    return result;
}

// Same read, frame and send path as pushSoftware, but the image file is kept and per-module
// failures are not logged.
bool pushFpga(const Scpi_Kavrix& kavrix, const std::string& image)
{
    std::string data;
    size_t size = 0;
    switch (readWhole(image, data, size)) {
    case ReadResult::Read:
        break;
    case ReadResult::Unopened:
        syslogMirror(LOG_INFO, "sendFPGAUpdateSCPICommandtoKavriX file not open ");
        return false;
    case ReadResult::NoMemory:
        syslogMirror(LOG_ERR, "Failed to allocate %zu bytes for SCPI update command", size);
        return false;
    case ReadResult::Empty:
    case ReadResult::Short:
        // A partial or empty image is never sent.
        std::printf("Error: Could not read file!\n");
        std::fflush(stdout);
        syslogMirror(LOG_INFO, "sendFPGAUpdateSCPICommandtoKavriX file not read ");
        return false;
    }
    std::string message;
    if (!frame(RSBPI_SYST_UPD_FPGA, data, message)) return false;
    // Rebuilt only so the log shows the command and length without the payload.
    const std::string head = kavri::update::headerText(RSBPI_SYST_UPD_FPGA, data.size());
    std::string().swap(data);
    syslogMirror(LOG_INFO, "sendFPGAUpdateSCPICommandtoKavriX loop start %s", head.c_str());
    syslogMirror(LOG_INFO, "sendFPGAUpdateSCPICommandtoKavriX loop exit %s", head.c_str());

    const bool result = sendToEveryModule(
        kavrix, message, [](int) { syslogMirror(LOG_INFO, "sending FPGA command to kavix module"); }, [](int) {});
    syslogMirror(LOG_INFO, "sendFPGAUpdateSCPICommandtoKavriX end ");
    return result;
}

}  // namespace

// Searches the update folder for a name containing KAVRIXFILEKEYWORD, with no preferred name, and
// pushes it under updateLock. It returns false when nothing matches.
bool Scpi_Kavrix::sendSoftwareUpdate()
{
    const std::lock_guard<std::mutex> lock(kavri::update::updateLock());
    syslogMirror(LOG_INFO, "sendSoftwareUpdate start");
    const std::string folder = kavri::update::updateFolder();
    const std::string package = kavri::update::findUpdateFile(folder, KAVRIXFILEKEYWORD);
    if (package.empty()) {
        syslogMirror(LOG_ERR, "No KavriX update file found in %s", folder.c_str());
        return false;
    }
    return pushSoftware(*this, package);
}

// Pushes the given path directly, with no folder search and without taking updateLock.
bool Scpi_Kavrix::sendSoftwarePackage(const std::string& package)
{
    syslogMirror(LOG_INFO, "sendSoftwareUpdate start");
    return pushSoftware(*this, package);
}

// Looks for an entry containing KAVRIXFPGAFILEKEYWORD, preferring one named FPGA_UPD_PKG, and
// pushes it under updateLock.
bool Scpi_Kavrix::sendFPGAUpdateSCPICommandtoKavriX()
{
    const std::lock_guard<std::mutex> lock(kavri::update::updateLock());
    syslogMirror(LOG_INFO, "sendFPGAUpdateSCPICommandtoKavriX start ");
    std::vector<std::string> names;
    const std::string image =
        kavri::update::findUpdateFile(kavri::update::updateFolder(), KAVRIXFPGAFILEKEYWORD, FPGA_UPD_PKG, &names);
    // Every folder entry is logged, even when no image matched.
    for (const std::string& name : names) syslogMirror(LOG_INFO, "%s", name.c_str());
    if (image.empty()) {
        syslogMirror(LOG_INFO, "sendFPGAUpdateSCPICommandtoKavriX file not open ");
        return false;
    }
    syslogMirror(LOG_INFO, "Full path of FPGA File:");
    syslogMirror(LOG_INFO, "%s", image.c_str());
    return pushFpga(*this, image);
}

bool Scpi_Kavrix::sendFpgaImage(const std::string& image)
{
    syslogMirror(LOG_INFO, "sendFPGAUpdateSCPICommandtoKavriX start ");
    return pushFpga(*this, image);
}

// Sends the restart command to up to m_modules modules, capped at KAVRI_MAX_MODULES. Replies are
// not checked, so the result is always true.
bool Scpi_Kavrix::sendDeviceRestart()
{
    syslogMirror(LOG_INFO, "sendDeviceRestart start");
    const int modules = std::min(m_modules, KAVRI_MAX_MODULES);
    for (int i = 0; i < modules; ++i) {
        syslogMirror(LOG_INFO, "Sending restart command to KavriX module %d", i);
        link(i + 1).request(RSBPI_SYST_RESTART);
    }
    return true;
}

namespace {

// Modules are restarted only after a push that every module accepted; otherwise it returns false
// and none is restarted.
bool restartAfter(Scpi_Kavrix& kavrix, bool pushed)
{
    if (!pushed) {
        syslogMirror(LOG_ERR, "Software update command failed. Skip KavriX restart.");
        return false;
    }
    syslogMirror(LOG_INFO, "Software update command succeeded. Restart KavriX modules.");
    return kavrix.sendDeviceRestart();
}

}  // namespace

// Search and push under updateLock, then restart; the restart runs after the lock guard inside
// sendSoftwareUpdate is released.
bool Scpi_Kavrix::sendSWUpdateToKavriX()
{
    syslogMirror(LOG_INFO, "sendSoftwareUpdateAndRestart start");
    return restartAfter(*this, sendSoftwareUpdate());
}

bool Scpi_Kavrix::sendSWUpdateToKavriX(const std::string& package)
{
    syslogMirror(LOG_INFO, "sendSoftwareUpdateAndRestart start");
    return restartAfter(*this, sendSoftwarePackage(package));
}

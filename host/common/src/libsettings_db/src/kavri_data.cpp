// Loading and saving the JSON setup files.
#include "datakavri/datakavri.h"

#include "host_utils/atomic_file.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <syslog.h>

namespace {

// Setup files are a few kilobytes; anything far larger is not one.
constexpr size_t kMaxSetupFileSize = 1024 * 1024;

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Both macros send to kavri::syslogMirror; loads choose the priority, while saves always log at
// LOG_ERR.
#define LOAD_LOG(priority, ...) kavri::syslogMirror(priority, __VA_ARGS__)
#define SAVE_LOG(...)           kavri::syslogMirror(LOG_ERR, __VA_ARGS__)

// The whole file as text; false (logged) when it cannot be read.
bool readSetupFile(const char* path, std::string& text)
{
    // Open and fstat failures give the same message; the size from fstat sizes the buffer below.
    const kavri::UniqueFd fd = kavri::openRegular(path, O_RDONLY);
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0) {
        LOAD_LOG(LOG_ERR, "couldn' open %s\n", path);
        return false;
    }
    // st_size is signed, so the cast turns a negative size into a huge one that is rejected here
    // too; the cap is checked before any memory is taken.
    if (static_cast<unsigned long long>(info.st_size) > kMaxSetupFileSize) {
        LOAD_LOG(LOG_ERR, "Setup file too large (over %zu bytes): %s\n", kMaxSetupFileSize, path);
        return false;
    }
    try {
        // A bad_alloc from resize is caught so that the loader returns -1 instead of throwing.
        text.resize(static_cast<size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        LOAD_LOG(LOG_ERR, "failed to allocate read buffer memory\n");
        return false;
    }
    // A short read, such as one from a file that shrank after fstat, fails the load.
    if (kavri::readFully(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        LOAD_LOG(LOG_ERR, "failed to read to memory\n");
        return false;
    }
    return true;
}

void logVersion(const char* version)
{
    // The comparison only chooses the message; loading goes on for an older, newer or equal
    // version.
    const int order = compare_versions(version, DB_VERSION);
    if (order < 0)
        LOAD_LOG(LOG_WARNING, "Warning: Loading old DB version (%s). Missing fields will use defaults.\n", version);
    else if (order > 0)
        LOAD_LOG(LOG_WARNING, "Warning: Loading newer DB version (%s). Unknown fields will be ignored.\n", version);
    else
        LOAD_LOG(LOG_INFO, "Database version match (%s).\n", DB_VERSION);
}

}  // namespace

// Returns 0 on success and -1 on any failure. Every failure happens before cfg is written, since
// from_json returns -1 only before it changes anything, so a failed load leaves cfg as it was.
// *skipped is set only on success and only when the pointer is given.
int KavriData::init_cmd_config(const char* path, KAVRI_CONFIG* cfg, int* skipped) const
{
    if (path == nullptr || cfg == nullptr) {
        LOAD_LOG(LOG_ERR, "init_cmd_config: Invalid arguments\n");
        return -1;
    }
    Json document(nullptr, &cJSON_Delete);
    {
        // The text lives in this inner block so that the file buffer is freed as soon as it has
        // been parsed.
        std::string text;
        if (!readSetupFile(path, text)) return -1;
        const char* stop = nullptr;
        // With the null-terminator requirement off, bytes after the first complete JSON value are
        // accepted; on failure stop marks where parsing broke, for the log.
        document.reset(cJSON_ParseWithLengthOpts(text.c_str(), text.size(), &stop, false));
        if (!document) {
            LOAD_LOG(LOG_ERR, "Parsing JSON Error before: %.40s\n", stop ? stop : "");
            return -1;
        }
    }
    const cJSON* version = cJSON_GetObjectItemCaseSensitive(document.get(), "Version");
    if (!cJSON_IsString(version) || version->valuestring == nullptr) {
        LOAD_LOG(LOG_ERR, "Error: File has no version number (Legacy file?)\n");
        return -1;
    }
    logVersion(version->valuestring);
    // A KavriData value that is present but not an object is caught by from_json, which returns
    // -1.
    const cJSON* data = cJSON_GetObjectItemCaseSensitive(document.get(), "KavriData");
    if (data == nullptr) {
        LOAD_LOG(LOG_ERR, "Error: 'KavriData' key not found in JSON.\n");
        return -1;
    }
    const int skips = cfg->from_json(data);
    if (skips < 0) {
        LOAD_LOG(LOG_ERR, "Error parsing KavriData fields");
        return -1;
    }
    if (skipped != nullptr) *skipped = skips;
    return 0;
}

// Writes {"Version": DB_VERSION, "KavriData": groups} and replaces the file atomically, returning
// 0 only when the replace reports Ok.
int KavriData::save_cmd_config(const char* path, const KAVRI_CONFIG* cfg) const
{
    if (path == nullptr || cfg == nullptr) {
        SAVE_LOG("save_cmd_config: Invalid arguments");
        return -1;
    }
    Json groups(cfg->to_json(), &cJSON_Delete);
    if (!groups) {
        SAVE_LOG("Failed to serialize KAVRI_CONFIG");
        return -1;
    }
    Json root(cJSON_CreateObject(), &cJSON_Delete);
    // If adding groups fails it is still owned by the groups pointer and freed there; release
    // happens only after root has taken it, so it is never deleted twice.
    if (!root || !cJSON_AddStringToObject(root.get(), "Version", DB_VERSION) ||
        !cJSON_AddItemToObject(root.get(), "KavriData", groups.get())) {
        SAVE_LOG("Failed to create root JSON object");
        return -1;
    }
    groups.release();  // owned by root now
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(root.get()), &cJSON_free);
    if (!text) {
        SAVE_LOG("Failed to print JSON string");
        return -1;
    }
    // The length from strlen leaves out the terminator, so the file holds only the printed JSON.
    switch (kavri::replaceFileAtomically(path, text.get(), std::strlen(text.get()))) {
    case kavri::ReplaceResult::Ok:
        return 0;
    case kavri::ReplaceResult::OpenFailed:
        SAVE_LOG("Could not open file for writing: %s", path);
        return -1;
    // WriteFailed leaves the switch and ends at the partial-write message below, as does any
    // result not named here.
    case kavri::ReplaceResult::WriteFailed:
        break;
    case kavri::ReplaceResult::FolderSyncFailed:
        // In place but not durable: a caller that builds on the file must not take it as saved.
        SAVE_LOG("Folder of %s not synced", path);
        return -1;
    }
    SAVE_LOG("Partial write to file: %s", path);
    return -1;
}

std::string KavriData::jsonConfigFolder()
{
    return kavri::builtinPath(JSON_CFG_PATH);
}

std::string KavriData::presetConfigFolder()
{
    return kavri::builtinPath(PRESET_CFG_PATH);
}

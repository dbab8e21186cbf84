// flash.inf on disk: reading, the atomic replace and the locked read-merge-write.
#include "devconfig/flash_inf.h"

#include "posix/atomic_file.h"
#include "posix/files.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace devconfig {

namespace {

constexpr size_t kMaxPath = 4095;
// What the temporary name adds to the target path: ".", ".tmp" and eight random characters.
constexpr size_t kTempNameExtra = 13;

std::string errorText(int err)
{
    return std::strerror(err);
}

int fail(std::string* why, const std::string& reason, int err)
{
    if (why) *why = reason;
    return -err;
}

int readFailure(const kavri::FileResult& result, std::string* why)
{
    if (result.failedStep == kavri::FileStep::Open)
        return fail(why, "Failed to open " + result.path + " configuration file: " + errorText(result.error),
                    result.error);
    return fail(why, "Failed to read " + result.path + ": " + errorText(result.error), result.error);
}

// A failed lock, read or replacement, with the reason as the callers log it.
int writeFailure(const kavri::FileResult& result, std::string* why)
{
    const std::string& temp = result.temporaryPath;
    std::string reason;
    switch (result.failedStep) {
    case kavri::FileStep::LockOpen:
        reason = "cannot open lock file " + result.lockPath + ": ";
        break;
    case kavri::FileStep::Lock:
        if (result.error == EWOULDBLOCK) return fail(why, result.lockPath + " is held by another writer", EWOULDBLOCK);
        reason = "cannot lock " + result.lockPath + ": ";
        break;
    case kavri::FileStep::Open:
    case kavri::FileStep::Read:
        return readFailure(result, why);
    case kavri::FileStep::Create:
        reason = "mkstemp(" + temp + ") failed: ";
        break;
    case kavri::FileStep::Write:
        reason = "write failed: ";
        break;
    case kavri::FileStep::Fsync:
        reason = "fsync(temp) failed: ";
        break;
    case kavri::FileStep::Chmod:
        reason = "fchmod(0644) failed: ";
        break;
    case kavri::FileStep::Close:
        reason = "fclose(temp) failed: ";
        break;
    default:
        reason = "rename(" + temp + " -> " + result.path + ") failed: ";
        break;
    }
    return fail(why, reason + errorText(result.error), result.error);
}

// The file text of a table; nothing is written for a table the file cannot hold or a path
// whose temporary name would be too long.
int fileText(const std::string& path, const FlashInfTable& table, std::string& text, std::string* why)
{
    if (!formatFlashInf(table, text, why)) return -EINVAL;
    if (path.size() + kTempNameExtra > kMaxPath) return fail(why, "temp path too long", ENAMETOOLONG);
    return 1;
}

kavri::ReplaceOptions replaceOptions()
{
    kavri::ReplaceOptions options;
    options.mode = 0644;
    options.exactMode = true;
    return options;
}

}  // namespace

int readFlashInf(const std::string& path, FlashInfTable& table, std::string* why, size_t* malformed)
{
    table = emptyFlashInf();
    std::string text;
    const kavri::FileResult result = kavri::readFile(path, text, kFlashInfMaxFileSize);
    if (!result.ok()) return readFailure(result, why);
    const size_t skipped = parseFlashInf(text, table);
    if (malformed) *malformed = skipped;
    return 1;
}

int writeFlashInf(const std::string& path, const FlashInfTable& table, std::string* why)
{
    std::string text;
    const int status = fileText(path, table, text, why);
    if (status < 0) return status;
    const kavri::FileResult result = kavri::replaceFile(path, text.data(), text.size(), replaceOptions());
    // A folder sync that fails leaves a correct file and is ignored.
    return result.replaced() ? 1 : writeFailure(result, why);
}

std::string flashInfLockPath(const std::string& path)
{
    return path + ".lock";
}

int updateFlashInf(const std::string& path, const std::function<bool(FlashInfTable&)>& change, FlashInfTable* result,
                   std::string* why)
{
    kavri::ReplaceOptions options = replaceOptions();
    options.lockPath = flashInfLockPath(path);
    options.lockWait = std::chrono::milliseconds(kFlashInfLockWaitMs);
    FlashInfTable onDisk = emptyFlashInf();
    FlashInfTable edited = emptyFlashInf();
    int textStatus = 1;
    const kavri::FileResult written = kavri::updateFile(
        path, kFlashInfMaxFileSize,
        [&](std::string& text, bool) {
            // Every writer makes its temporary under the lock held now, so any other one was
            // left by a writer killed before its rename.
            const std::string name = path.substr(path.rfind('/') + 1);
            kavri::removeTemporaries(kavri::folderOf(path), [&](const std::string& target) { return target == name; });
            // A file that does not exist yet reads as an empty table.
            parseFlashInf(text, onDisk);
            edited = onDisk;
            if (!change(edited)) return 0;
            return textStatus = fileText(path, edited, text, why);
        },
        options);
    if (textStatus < 0) return textStatus;
    if (written.replaced()) {
        if (result) *result = edited;
        return 1;
    }
    if (!written.ok()) return writeFailure(written, why);
    if (result) *result = onDisk;
    return 0;
}

}  // namespace devconfig

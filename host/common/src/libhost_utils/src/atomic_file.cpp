/*
 * Replaces a file's content through replaceFile, keeping the existing file's mode, and folds the
 * detailed result into the failure kinds callers tell apart, describing it in `error` when given.
 */
#include "host_utils/atomic_file.h"

#include "posix/atomic_file.h"
#include "sim_env/sim_fail.h"

#include <cerrno>
#include <cstring>

namespace kavri {

ReplaceResult replaceFileAtomically(const std::string& path, const void* data, size_t size, std::string* error)
{
    if (path.empty()) {
        if (error) *error = std::string("empty path: ") + std::strerror(EINVAL);
        return ReplaceResult::OpenFailed;
    }
    ReplaceOptions options;
    options.keepExistingMode = true;
    // A simulated failure of step "replace" makes the named step fail with its code, EIO by
    // default; 0 lets the step proceed.
    options.injectFault = [](FileStep step) {
        const SimFailure failure = simFailure("replace", fileStepName(step));
        return failure ? failure.codeOr(EIO) : 0;
    };
    const FileResult result = replaceFile(path, data, size, options);
    if (result.ok()) return ReplaceResult::Ok;
    if (error) *error = result.describe();
    // The new content is already in place; only a later step failed.
    if (result.replaced()) return ReplaceResult::FolderSyncFailed;
    return result.failedStep == FileStep::Create ? ReplaceResult::OpenFailed : ReplaceResult::WriteFailed;
}

}  // namespace kavri

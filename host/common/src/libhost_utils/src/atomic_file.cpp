#include "host_utils/atomic_file.h"

#include "sim_env/atomic_file.h"

#include <cerrno>
#include <cstring>

namespace kavri {

namespace {

ReplaceResult fail(ReplaceResult result, const std::string& what, std::string* error)
{
    if (error) *error = what + ": " + std::strerror(errno);
    return result;
}

}  // namespace

ReplaceResult replaceFileAtomically(const std::string& path, const void* data, size_t size, std::string* error)
{
    if (path.empty()) {
        errno = EINVAL;
        return fail(ReplaceResult::OpenFailed, "empty path", error);
    }
    AtomicFileOptions options;
    options.keepExistingMode = true;
    const AtomicFileResult result = writeFileAtomically(path, data, size, options);
    // A folder sync that fails leaves the new file in place and is not reported.
    if (result.replaced()) return ReplaceResult::Ok;

    errno = result.error;
    const std::string& temporary = result.temporaryPath;
    switch (result.failedStep) {
    case AtomicFileStep::Create:
        return fail(ReplaceResult::OpenFailed, "cannot create " + temporary, error);
    case AtomicFileStep::Write:
        return fail(ReplaceResult::WriteFailed, "cannot write " + temporary, error);
    case AtomicFileStep::Chmod:
        return fail(ReplaceResult::WriteFailed, "cannot set the mode of " + temporary, error);
    case AtomicFileStep::Fsync:
        return fail(ReplaceResult::WriteFailed, "cannot sync " + temporary, error);
    case AtomicFileStep::Close:
        return fail(ReplaceResult::WriteFailed, "cannot close " + temporary, error);
    default:
        return fail(ReplaceResult::WriteFailed, "cannot rename " + temporary + " to " + path, error);
    }
}

}  // namespace kavri

#include "host_utils/atomic_file.h"

#include "posix/atomic_file.h"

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
    const FileResult result = replaceFile(path, data, size, options);
    // A folder sync that fails leaves the new file in place and is not reported.
    if (result.replaced()) return ReplaceResult::Ok;
    if (error) *error = result.describe();
    return result.failedStep == FileStep::Create ? ReplaceResult::OpenFailed : ReplaceResult::WriteFailed;
}

}  // namespace kavri

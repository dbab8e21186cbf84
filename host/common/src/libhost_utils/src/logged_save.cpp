/*
 * Replaces a file atomically and logs an open or write failure tagged with the operation, adding
 * the error text that replaceFileAtomically fills in.
 */
#include "logged_save.h"

#include "host_utils/atomic_file.h"
#include "kavri/sim_env.h"

#include <string>

namespace kavri {

bool saveBufferLogged(const char* operation, int priority, const char* filename, const void* buffer, size_t size)
{
    // This text is what gets logged when the name and data check below refuses the call.
    std::string error = "no file name or no data";
    const ReplaceResult result = (filename && (buffer || size == 0))
                                     ? replaceFileAtomically(filename, buffer, size, &error)
                                     : ReplaceResult::OpenFailed;
    if (result == ReplaceResult::OpenFailed)
        syslogMirror(priority, "[%s] Failed to open %s file (%s)", operation, filename ? filename : "(null)",
                     error.c_str());
    else if (result == ReplaceResult::WriteFailed)
        syslogMirror(priority, "[%s] Failed to write buffer to file (%s)", operation, error.c_str());
    // Only Ok is success, and a failed folder sync returns false without a log line.
    return result == ReplaceResult::Ok;
}

}  // namespace kavri

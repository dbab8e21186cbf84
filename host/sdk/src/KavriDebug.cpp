#include "instrument_sdk/KavriDebug.h"

#include "posix/files.h"
#include "posix/unique_fd.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>

namespace OrvakElec::KavriDebug {

int debugMethod = KAVRI_DEBUG_FILE;
int log_status = 1;
KavriDebugCallback cb = nullptr;
std::string outputFileName = KAVRI_DEBUG_DFLT_FILENAME;

namespace {

void writeStream(FILE* stream, const std::string& text)
{
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

void stdOut(const std::string& text)
{
    writeStream(stdout, text);
}

void stdErr(const std::string& text)
{
    writeStream(stderr, text);
}

// Opened for each line, so a file removed or replaced meanwhile is created again; a file
// that cannot be opened loses the line. One write in append mode keeps the lines of
// concurrent threads whole.
void fileLog(const std::string& text)
{
    kavri::appendWhole(outputFileName, text + "\n");
}

void callback(const std::string& text)
{
    if (cb) cb(text.c_str());
}

void toSink(const std::string& text, bool error)
{
    switch (debugMethod) {
    case KAVRI_DEBUG_STDOUT:
        error ? stdErr(text) : stdOut(text);
        break;
    case KAVRI_DEBUG_FILE:
        fileLog(text);
        break;
    case KAVRI_DEBUG_CB:
        callback(text);
        break;
    default:
        break;
    }
}

}  // namespace

void Log(const std::string& msg, bool flag)
{
    if (!flag || log_status == 0) return;
    toSink("[" + currentDateTime() + "]" + msg, false);
}

void Err(const std::string& msg)
{
    toSink("[KAVRI.ERR] " + msg, true);
}

void SetLogMode(int mode)
{
    switch (mode) {
    case KAVRI_DEBUG_STDOUT:
    case KAVRI_DEBUG_FILE:
    case KAVRI_DEBUG_CB:
    case KAVRI_NODEBUG:
        debugMethod = mode;
        break;
    default:
        debugMethod = KAVRI_NODEBUG;
        break;
    }
}

int GetLogMode()
{
    return debugMethod;
}

int SetLogStatus(int status)
{
    log_status = status;
    return 0;
}

int GetLogStatus()
{
    return log_status;
}

void SetLogFile(const std::string& name)
{
    outputFileName = name;
    // Created, or emptied when it exists; nothing is written yet.
    const kavri::UniqueFd emptied(::open(outputFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

void RegisterCallback(KavriDebugCallback callback)
{
    if (callback) cb = callback;
}

std::string currentDateTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = {};
    if (!::localtime_r(&now, &local) || std::strftime(text, sizeof text, "%F %T", &local) == 0) return {};
    return text;
}

}  // namespace OrvakElec::KavriDebug

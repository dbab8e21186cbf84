// Logging of the SDK's device layer: one sink chosen at run time (standard output, a log
// file or a callback of the embedding program). The rest of the SDK logs to syslog.
//
// The globals are process-wide and set when the library is loaded: file mode, logging on,
// "./kavri_log.txt" (relative to the working folder), no callback. They are not locked:
// the device constructor sets them before its threads start. A file line is written with
// one append-mode write, so lines of several threads never mix.
#pragma once

#include <string>

#define KAVRI_DEBUG_STDOUT 0
#define KAVRI_DEBUG_FILE   1
#define KAVRI_DEBUG_CB     2
#define KAVRI_NODEBUG      4

#define KAVRI_DEBUG_DFLT_FILENAME "./kavri_log.txt"

namespace OrvakElec::KavriDebug {

typedef void (*KavriDebugCallback)(const char* text);

extern int debugMethod;
extern int log_status;
extern KavriDebugCallback cb;
extern std::string outputFileName;

// "[<local time>]" + msg to the sink of the current mode, when `flag` is true and log_status
// is non-zero.
void Log(const std::string& msg, bool flag);
// "[KAVRI.ERR] " + msg to the error sink of the current mode, whatever log_status is.
void Err(const std::string& msg);

// 0, 1, 2 and 4 are stored as given; any other value stores KAVRI_NODEBUG.
void SetLogMode(int mode);
int GetLogMode();
int SetLogStatus(int status);
int GetLogStatus();
// Makes `name` the log file and creates or empties it at once.
void SetLogFile(const std::string& name);
// A null callback is ignored: the registered one stays.
void RegisterCallback(KavriDebugCallback callback);

// Local time as "%F %T" (19 characters).
std::string currentDateTime();

}  // namespace OrvakElec::KavriDebug

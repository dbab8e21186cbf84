/*
 * Writes log lines to one file per manager and, on request, takes Qt's message handler so Qt's own
 * messages land in the same file. log formats the message from its arguments, and write builds the
 * line from timestamp, type, source base name, line, function and optional category, then appends
 * it in one call. The most recently constructed manager is published in `instance`, and g_router
 * holds the manager whose handler is installed; routeQtMessage, a static function Qt calls, reads
 * it. Until init succeeds, log and write return without writing.
 */
#include "qtlog/logmanager.h"

#include "log_file.h"
#include "log_format.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace Logger {

// Set by each constructor and cleared only by the destructor of the manager it still points to.
LogManager* instance = nullptr;

namespace {

// The manager Qt's own messages go to while routing is on.
std::atomic<LogManager*> g_router{nullptr};

const char* typeName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARNING";
    case QtCriticalMsg:
        return "CRITICAL";
    case QtFatalMsg:
        return "FATAL";
    }
    return "UNKNOWN";
}

// Gives exactly 23 characters, 19 from strftime and 4 for the milliseconds, which the tests rely
// on when they cut lines at 23.
std::string timestamp()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    ::localtime_r(&now.tv_sec, &parts);
    char stamp[40];
    const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
    // tv_nsec divided by a million is 0 to 999 milliseconds, zero-padded to three digits after the
    // dot.
    std::snprintf(stamp + length, sizeof stamp - length, ".%03ld", now.tv_nsec / 1000000L);
    return stamp;
}

// Keeps what follows the last '/', so "src/portable/main.cpp" logs as "main.cpp"; a null or empty
// path gives "?".
const char* baseName(const char* path)
{
    if (path == nullptr || *path == '\0') return "?";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

LogManager::LogManager(QObject* parent) : QObject(parent)
{
    instance = this;
}

LogManager::~LogManager()
{
    // Puts back the earlier Qt handler and clears g_router, so Qt stops calling into this object
    // once it is gone.
    set_log_QtMsgType_file(false);
    if (instance == this) instance = nullptr;
}

void LogManager::set_log_QtMsgType_file(bool enable)
{
    // A repeated call with the same value does nothing, so the saved handler is not overwritten
    // with this class's own handler.
    if (enable == m_routingQtMessages) return;
    if (enable) {
        // g_router is set before the handler is installed so that the first routed message already
        // finds its manager.
        g_router = this;
        m_previousHandler = qInstallMessageHandler(&LogManager::routeQtMessage);
    } else {
        qInstallMessageHandler(m_previousHandler);
        m_previousHandler = nullptr;
        g_router = nullptr;
    }
    m_routingQtMessages = enable;
}

bool LogManager::init(const QString& folder, const QString& identity, int /*flags*/)
{
    // The new file replaces the old one only on success; a failed init also drops any earlier
    // file, leaving the manager silent.
    auto file = std::make_unique<LogFile>();
    std::string error;
    if (!file->open(folder.toStdString(), identity.toStdString(), error)) {
        std::fprintf(stderr, "log: %s; the program goes on without its log\n", error.c_str());
        m_file.reset();
        return false;
    }
    m_file = std::move(file);
    return true;
}

void LogManager::log(const char* file, const char* function, int line, const char* category, QtMsgType type,
                     const QString& format, const QVariant& a1, const QVariant& a2, const QVariant& a3,
                     const QVariant& a4, const QVariant& a5, const QVariant& a6, const QVariant& a7, const QVariant& a8,
                     const QVariant& a9, const QVariant& a10)
{
    if (!m_file) return;
    // Invalid values among a1 to a10 mark the end of the arguments for formatMessage.
    const QVariant arguments[kMaxArguments] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    write(file, function, line, category, type, formatMessage(format, arguments));
}

void LogManager::write(const char* file, const char* function, int line, const char* category, QtMsgType type,
                       const QString& message)
{
    if (!m_file) return;
    std::string text = timestamp() + " " + typeName(type) + " " + baseName(file) + ":" + std::to_string(line) + " " +
                       (function && *function ? function : "?");
    if (category != nullptr && *category != '\0') text += std::string(" [") + category + "]";
    text += ": ";
    std::string body = message.toStdString();
    // Line breaks become spaces so that each call makes exactly one line in the file, e.g.
    // "two\nlines" becomes "two lines".
    for (char& c : body)
        if (c == '\n' || c == '\r') c = ' ';
    text += body;
    text += '\n';
    m_file->append(text);
}

void LogManager::routeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogManager* manager = g_router;
    if (manager == nullptr) return;
    // Routing is on but there is no file, so the message goes to the earlier handler, or to stderr
    // when there was none.
    if (!manager->m_file) {
        // No log to write into: where the messages went before.
        if (manager->m_previousHandler)
            manager->m_previousHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    manager->write(context.file, context.function, context.line, context.category, type, message);
}

}  // namespace Logger

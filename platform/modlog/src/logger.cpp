/*
 * Implements the C logging functions over one process-wide Logger. logger_log checks the level
 * without locking and builds a time, level and file prefix followed by the formatted text. It
 * hands the line to Logger::write, which sends it under m_mutex to the console stream and the
 * RotatingFile. Exports, flushes and file counts take the same mutex, so they never see a
 * half-written line. A background thread flushes on a timer. At exit the destructor joins that
 * thread, drops the file and sets g_loggerGone, after which lines go straight to stderr.
 */
#include "logger.h"

#include "log_file.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace kavri::modlog {

namespace {

constexpr size_t kExportPathSize = 255;
const char* const kLevelNames[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL"};

int clampLevel(int level)
{
    // For example, 99 becomes LogLevel_FATAL and -5 becomes LogLevel_TRACE.
    return level < LogLevel_TRACE ? LogLevel_TRACE : (level > LogLevel_FATAL ? LogLevel_FATAL : level);
}

std::string formatMessage(const char* fmt, va_list args)
{
    char small[512];
    va_list again;
    // The first vsnprintf consumes args, so a copy is kept for the second pass.
    va_copy(again, args);
    const int needed = std::vsnprintf(small, sizeof small, fmt, args);
    std::string text;
    if (needed < 0) {
        // On a formatting error, the raw format string is logged instead.
        text = fmt;
    } else if (static_cast<size_t>(needed) < sizeof small) {
        text.assign(small, static_cast<size_t>(needed));
    } else {
        // A 600-character message reports needed as 600, which does not fit in 512 bytes. The
        // string grows to 601 for the terminator, is formatted again and is trimmed to 600.
        text.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, again);
        text.resize(static_cast<size_t>(needed));
    }
    va_end(again);
    return text;
}

std::string linePrefix(int level, const char* file, int line)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    ::localtime_r(&now.tv_sec, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
    const char* name = file ? file : "?";
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
    char prefix[96];
    // Milliseconds come from tv_nsec, and the file name is cut to 40 characters. The
    // five-character level names keep the columns aligned.
    std::snprintf(prefix, sizeof prefix, "%s.%03ld %s %.40s:%d: ", stamp, now.tv_nsec / 1000000L, kLevelNames[level],
                  name, line);
    return prefix;
}

}  // namespace

// Set once the logger is gone at exit; later lines go to stderr.
std::atomic<bool> g_loggerGone{false};

class Logger {
public:
    static Logger& instance()
    {
        static Logger logger;
        return logger;
    }

    ~Logger()
    {
        // The flusher thread calls flush, so it is stopped and joined before the file goes away.
        autoFlush(0);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file.reset();
        g_loggerGone = true;
    }

    // Read without the mutex, because m_level is atomic.
    bool enabled(int level) const { return level >= m_level.load(); }
    void setLevel(int level) { m_level = clampLevel(level); }
    int level() const { return m_level; }

    void write(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_console) {
            std::fputs(line.c_str(), m_console);
            std::fflush(m_console);
        }
        if (m_file) m_file->write(line);
    }

    void setConsole(FILE* output)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_console = output;
    }

    bool openFile(const std::string& path, long maxBytes, int backups)
    {
        auto file = std::make_unique<RotatingFile>();
        if (!file->open(path, maxBytes, backups)) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file = std::move(file);
        return true;
    }

    void flush(bool toDisk)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_console) std::fflush(m_console);
        if (m_file) toDisk ? m_file->sync() : m_file->flush();
    }

    int fileCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_file ? m_file->fileCount() : 0;
    }

    long exportFile(int index, char* pathOut)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_file) return -1;
        const std::string exportPath = exportPathLocked();
        // The path and its terminator must fit the caller's 255-byte buffer, so a path of 255
        // characters or more is refused.
        if (exportPath.size() >= kExportPathSize) return -1;
        const long size = m_file->exportCopy(index, exportPath);
        if (size >= 0) {
            m_exported = exportPath;
            if (pathOut) std::memcpy(pathOut, exportPath.c_str(), exportPath.size() + 1);
        }
        return size;
    }

    void releaseExport()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_exported.empty()) ::unlink(m_exported.c_str());
        m_exported.clear();
    }

    void autoFlush(int periodMs)
    {
        // m_flusherControl stops two callers from starting or stopping the thread at once. Any
        // running thread is stopped and joined before a new one starts.
        std::lock_guard<std::mutex> control(m_flusherControl);
        if (m_flusher.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_wakeMutex);
                m_stopFlusher = true;
            }
            m_wake.notify_all();
            m_flusher.join();
        }
        if (periodMs <= 0) return;
        m_stopFlusher = false;
        m_flusher = std::thread([this, period = std::chrono::milliseconds(periodMs)] {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            // wait_for returns false on a timeout, which triggers a flush, and true once
            // m_stopFlusher is set. The wake mutex is released around flush, so a stop request is
            // not held up by the logger lock.
            while (!m_wake.wait_for(lock, period, [this] { return m_stopFlusher.load(); })) {
                lock.unlock();
                flush(false);
                lock.lock();
            }
        });
    }

private:
    Logger() = default;

    // "<folder>/.<name>.export" beside the current log file.
    std::string exportPathLocked() const
    {
        const std::string& path = m_file->path();
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        return folder + "/." + name + ".export";
    }

    std::mutex m_mutex;
    FILE* m_console = nullptr;
    std::unique_ptr<RotatingFile> m_file;
    std::string m_exported;
    std::atomic<int> m_level{LogLevel_INFO};

    std::mutex m_flusherControl;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stopFlusher{false};
    std::thread m_flusher;
};

}  // namespace kavri::modlog

using kavri::modlog::g_loggerGone;
using kavri::modlog::Logger;

extern "C" {

void logger_log(int level, const char* file, int line, const char* fmt, ...)
{
    if (!fmt || !logger_enabled(level)) return;
    level = kavri::modlog::clampLevel(level);
    va_list args;
    va_start(args, fmt);
    std::string text = kavri::modlog::linePrefix(level, file, line) + kavri::modlog::formatMessage(fmt, args);
    va_end(args);
    // The prefix is never empty, so back() is valid; text that already ends in a newline gets no
    // second one.
    if (text.back() != '\n') text += '\n';
    if (g_loggerGone) {
        std::fputs(text.c_str(), stderr);
        return;
    }
    Logger::instance().write(text);
}

int logger_enabled(int level)
{
    // Once the logger is gone every line goes to stderr.
    return g_loggerGone || Logger::instance().enabled(kavri::modlog::clampLevel(level)) ? 1 : 0;
}

int logger_initConsoleLogger(FILE* output)
{
    Logger::instance().setConsole(output);
    return 1;
}

int logger_initFileLogger(const char* path, long maxBytes, int backups, int)
{
    if (!path || !*path) return 0;
    return Logger::instance().openFile(path, maxBytes, backups) ? 1 : 0;
}

void logger_setLevel(int level)
{
    Logger::instance().setLevel(level);
}

int logger_getLevel(void)
{
    return Logger::instance().level();
}

void logger_autoFlush(int periodMs)
{
    Logger::instance().autoFlush(periodMs);
}

int logger_getLogFilesCount(void)
{
    return Logger::instance().fileCount();
}

long logger_exportLogFileByIndex(uint8_t idx, char* pathOut)
{
    // pathOut is cleared first, so every failure leaves an empty string.
    if (pathOut) pathOut[0] = '\0';
    return Logger::instance().exportFile(idx, pathOut);
}

void logger_releaseExportedLogFile(void)
{
    Logger::instance().releaseExport();
}

void logger_flushAndSync(void)
{
    Logger::instance().flush(true);
}

}  // extern "C"

// The GUI's program log: our stand-in for the maker's Qt logging library.
//
// A LogManager writes "<folder>/<identity>.log". Each log() call becomes one line, written
// with one append write(), so lines of concurrent threads never mix:
//   "2025-01-31 12:00:00.123 CRITICAL handlerscpi.cpp:120 init_channel: <message>"
// (a category, when given, follows the function in brackets). Line breaks inside a message
// become blanks. A line that would take the file past 1 MiB first rotates it:
// <identity>.log.2 -> .log.3, .log.1 -> .log.2, .log -> .log.1 (the oldest of the 3 backups
// is dropped).
//
// Formats: the printf conversions %s %d %u %f %x (with flags, width and precision) take the
// arguments in order, %% is a percent sign, and %1 to %10 take the argument of that number; a
// printf conversion is recognised first, so "%1s" is a string of width 1. An invalid QVariant
// ends the arguments; a conversion or %n without its argument stays in the text as written.
//
// init() uses the folder as given (callers map built-in paths through kavri::builtinPath) and
// makes it with its parents. When the folder cannot be made or the file cannot be opened it
// writes one line on stderr and the program goes on; its lines are then dropped.
// set_log_QtMsgType_file(true) also writes Qt's own messages (qDebug, qWarning, ...) into
// the log; false gives them back to the handler that was there before.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <memory>

namespace Logger {

class LogFile;

class LogManager : public QObject {
    Q_OBJECT

public:
    // Becomes Logger::instance.
    explicit LogManager(QObject* parent = nullptr);
    ~LogManager() override;

    // Routes Qt's own messages into this log (true) or back (false).
    void set_log_QtMsgType_file(bool enable);

    // Opens "<folder>/<identity>.log"; false (with one stderr line) when it cannot. No flags
    // are defined: pass 0.
    bool init(const QString& folder, const QString& identity, int flags = 0);

    // One line: source file, function, line, category (null for none), message type and the
    // message made from the format and its arguments.
    void log(const char* file, const char* function, int line, const char* category, QtMsgType type,
             const QString& format, const QVariant& a1 = QVariant(), const QVariant& a2 = QVariant(),
             const QVariant& a3 = QVariant(), const QVariant& a4 = QVariant(), const QVariant& a5 = QVariant(),
             const QVariant& a6 = QVariant(), const QVariant& a7 = QVariant(), const QVariant& a8 = QVariant(),
             const QVariant& a9 = QVariant(), const QVariant& a10 = QVariant());

private:
    // Writes a message as it is (no format).
    void write(const char* file, const char* function, int line, const char* category, QtMsgType type,
               const QString& message);
    // The Qt message handler while routing is on.
    static void routeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

    std::unique_ptr<LogFile> m_file;
    bool m_routingQtMessages = false;
    QtMessageHandler m_previousHandler = nullptr;
};

// The log manager constructed last (null before the first and after it is destroyed).
extern LogManager* instance;

}  // namespace Logger

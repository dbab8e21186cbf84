// The start-up of front_panel: program log, splash, channel records, device state and main
// window. main() prepares the application, builds a FrontPanel, starts it and runs the event
// loop; tests do the same in-process.
//
// Without channel records (no object, or not 1-4 whole records) no window may be built: the
// splash keeps playing, one critical line is logged, and the records are looked for once a
// second; once they are there start-up goes on, and the splash ends at its next end or wrap.
#pragma once

#include <QLabel>
#include <QMovie>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class EventHandler;
class QTimer;

namespace Logger {
class LogManager;
}

namespace OrvakElec::HandheldGui {

class MainWindow;

// Before the QApplication exists: touch and mouse events stand for each other, and no
// platform input method opens (text entry goes through the program's own keypad).
void prepareApplication();

class FrontPanel final : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString splashMovie = QStringLiteral(":/logo.gif");
        std::chrono::milliseconds recordsPoll{1000};
    };

    FrontPanel();
    explicit FrontPanel(Options options);
    // Ends the splash's and the window's life, then the device state's (its client thread).
    ~FrontPanel() override;
    FrontPanel(const FrontPanel&) = delete;
    FrontPanel& operator=(const FrontPanel&) = delete;

    // Opens the log, shows the splash and builds what the records allow; returns when the
    // event loop is to run (after the disconnected-module message, when there is one).
    void start();

    QLabel* splash() const { return m_splash.data(); }
    QMovie* splashMovie() const { return m_movie.data(); }
    bool splashDone() const { return m_done; }
    // Null until the channel records were found.
    MainWindow* mainWindow() const { return m_window.get(); }
    EventHandler* eventHandler() const { return m_handler.get(); }

private:
    // The records are there with 1 to 4 whole records.
    static bool recordsPresent();
    void lookForRecords();
    // Device state and main window, filled but hidden.
    void buildWindow();
    // The one message when a record reports no connection to its module.
    void reportDisconnected();
    void onFrameChanged(int frame);
    void onMovieFinished();
    void endSplash();

    Options m_options;
    std::unique_ptr<Logger::LogManager> m_log;
    std::unique_ptr<EventHandler> m_handler;
    std::unique_ptr<MainWindow> m_window;
    // Deleted through deleteLater when the splash ends (the movie is the label's child).
    QPointer<QLabel> m_splash;
    QPointer<QMovie> m_movie;
    QTimer* m_recordsTimer = nullptr;
    bool m_done = false;
    int m_lastFrame = -1;
    bool m_cursorSet = false;
};

}  // namespace OrvakElec::HandheldGui

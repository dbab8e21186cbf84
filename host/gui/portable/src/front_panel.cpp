/*
 * Starts the front-panel application: it sets up logging, hides the cursor and plays a full-screen
 * splash movie. It builds the EventHandler and MainWindow as soon as the channel records can be
 * read, and polls for them on a timer when they are not there yet. The main window is shown when
 * the splash ends, which happens when the movie wraps back to an earlier frame or finishes. While
 * no window exists, a finished movie starts again.
 */
#include "gui_portable/front_panel.h"

#include "gui_common/handlerscpi.h"
#include "gui_common/msgbox.h"
#include "gui_portable/mainwindow.h"
#include "host_utils/channel_records.h"
#include "qtlog/logmanager.h"
#include "sim_env/sim_env.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMovie>
#include <QTimer>

#include <cstdlib>
#include <utility>

namespace OrvakElec::HandheldGui {
namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
const char* const kDisconnectedMessage = "No connection to internal kavriX module. Please restart.";

void logLine(QtMsgType type, const char* function, int line, const QString& text)
{
    // Nothing is logged until a Logger instance exists.
    if (Logger::instance) Logger::instance->log(__FILE__, function, line, nullptr, type, text);
}

}  // namespace

void prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents, true);
    QCoreApplication::setAttribute(Qt::AA_SynthesizeTouchForUnhandledMouseEvents, true);
    ::unsetenv("QT_IM_MODULE");
}

FrontPanel::FrontPanel() : FrontPanel(Options()) {}

FrontPanel::FrontPanel(Options options) : m_options(std::move(options)) {}

// Teardown order: the splash goes first, then the window before the handler it was given, and only
// then is the cursor override undone.
FrontPanel::~FrontPanel()
{
    // Once the splash has deleted itself through deleteLater, the QPointer is null and this delete
    // does nothing.
    delete m_splash.data();
    m_window.reset();
    m_handler.reset();
    if (m_cursorSet) QApplication::restoreOverrideCursor();
}

void FrontPanel::start()
{
    m_log = std::make_unique<Logger::LogManager>();
    m_log->set_log_QtMsgType_file(false);
    m_log->init(QString::fromStdString(kavri::builtinPath("/home/kavri/orvak/log")), QStringLiteral("front_panel"), 0);
    logLine(QtInfoMsg, __func__, __LINE__, QStringLiteral("start Portable GUI application"));

    QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    m_cursorSet = true;
    // Every box's buttons, the toolkit's own included, take a finger.
    qApp->setStyleSheet(touchBoxButtonsStyle());
    // Closing the splash must not end the program; the splash's end turns this back on.
    QApplication::setQuitOnLastWindowClosed(false);

    m_splash = new QLabel(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    m_movie = new QMovie(m_options.splashMovie, QByteArray(), m_splash);
    m_splash->setWindowModality(Qt::NonModal);
    m_splash->setContextMenuPolicy(Qt::NoContextMenu);
    m_splash->setMovie(m_movie);
    m_splash->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_splash->setMinimumSize(kScreenWidth, kScreenHeight);
    m_splash->setMaximumSize(kScreenWidth, kScreenHeight);
    m_splash->setBaseSize(kScreenWidth, kScreenHeight);
    m_splash->setGeometry(0, 0, kScreenWidth, kScreenHeight);
    connect(m_movie, &QMovie::finished, qApp, [this] { onMovieFinished(); });
    connect(m_movie, &QMovie::frameChanged, qApp, [this](int frame) { onFrameChanged(frame); });

    // When the records are present, the window is built before the splash plays, so the
    // disconnected-channel check can run right away.
    const bool records = recordsPresent();
    if (records) buildWindow();

    m_movie->start();
    m_splash->show();

    if (records) {
        reportDisconnected();
        return;
    }
    // The host writes the records once its modules answer; until then there is nothing to show.
    logLine(QtCriticalMsg, __func__, __LINE__,
            QStringLiteral("no channel records in %1: waiting for the host")
                .arg(QString::fromStdString(kavri::ChannelRecordsObject::standard().name())));
    m_recordsTimer = new QTimer(this);
    connect(m_recordsTimer, &QTimer::timeout, this, &FrontPanel::lookForRecords);
    // The tick count of recordsPoll is passed to QTimer, which takes it as milliseconds.
    m_recordsTimer->start(static_cast<int>(m_options.recordsPoll.count()));
}

bool FrontPanel::recordsPresent()
{
    const kavri::ChannelRecordsMap records =
        kavri::ChannelRecordsMap::openForReading(kavri::ChannelRecordsObject::standard());
    // A mapping with 0 channels, or with more than the handler supports, counts as absent.
    return records.mapped() && records.channels() >= 1 && records.channels() <= EventHandler::kMaxChannels;
}

void FrontPanel::lookForRecords()
{
    if (!recordsPresent()) return;
    // The timer is stopped before building so the window is made only once.
    m_recordsTimer->stop();
    buildWindow();
    reportDisconnected();
}

void FrontPanel::buildWindow()
{
    m_handler = std::make_unique<EventHandler>();
    m_handler->InitChannels();
    m_window = std::make_unique<MainWindow>(nullptr, m_handler.get());
    m_window->postInit();
}

void FrontPanel::reportDisconnected()
{
    // Any nonzero count of disconnected channels puts the error on the main window.
    if (m_handler->getDisconnectedChannels() != 0) m_window->reportError(QString::fromLatin1(kDisconnectedMessage));
}

void FrontPanel::onFrameChanged(int frame)
{
    // A frame number lower than the last one seen means the movie looped; -1 marks that no frame
    // was seen, so the first frame never counts. For frames 41, 42, 0, the wrap is found at 0.
    const bool wrapped = m_lastFrame >= 0 && frame < m_lastFrame;
    m_lastFrame = frame;
    if (wrapped) endSplash();
}

void FrontPanel::onMovieFinished()
{
    if (!m_window) {
        // Still waiting for the records: play the splash again.
        m_lastFrame = -1;
        if (m_movie) m_movie->start();
        return;
    }
    endSplash();
}

void FrontPanel::endSplash()
{
    // m_done makes this run only once, since both the wrap and the finish may call it. With no
    // window yet it returns, and the movie keeps looping.
    if (m_done || !m_window) return;
    m_done = true;
    if (m_movie) m_movie->stop();
    if (m_splash) {
        m_splash->close();
        m_splash->deleteLater();  // the movie with it
    }
    m_window->show();
    QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace OrvakElec::HandheldGui

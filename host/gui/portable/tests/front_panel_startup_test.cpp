// Start-up in-process: the splash, the main window behind it, the disconnected-module message
// and the wait for channel records the host has not written yet.
#include "gif/gif_writer.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/scpi_client.h"
#include "gui_portable/front_panel.h"
#include "gui_portable/mainwindow.h"
#include "testsupport/channel_records.h"
#include "testsupport/fake_host.h"
#include "testsupport/qt_test.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>

#include <memory>
#include <string>

namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::HandheldGui;
using namespace std::chrono_literals;

// Counts the requests to quit the application.
class QuitWatch final : public QObject {
public:
    // The filter is installed on the application object in the constructor and removed in the
    // destructor, so it only counts quit requests made while this watcher is alive.
    QuitWatch() { qApp->installEventFilter(this); }
    ~QuitWatch() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a Quit event sent to the application object is counted. Every other event returns
        // false and is delivered as usual.
        if (watched == qApp && event->type() == QEvent::Quit) {
            ++count;
            return true;  // the tests' application goes on
        }
        return false;
    }
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.valid());
        ASSERT_TRUE(m_host.listening()) << m_host.errorText();
    }
    // The panel switches quitOnLastWindowClosed on (the first test checks this). Setting it back
    // to false here keeps windows closed by later tests from ending the test application.
    void TearDown() override { QApplication::setQuitOnLastWindowClosed(false); }

    // The helper returns void, so a failed ASSERT_NE ends only this helper, not the calling test.
    // The caller then goes on with m_records null.
    void writeRecords(uint32_t channels)
    {
        std::string error;
        m_records = ChannelRecords::create(channels, &error);
        ASSERT_NE(m_records, nullptr) << error;
    }

    // A splash of three short frames that plays once.
    QString playOnceMovie() const
    {
        // Each frame is a 64x40 image of one solid colour with a delay of 5, so the three frames
        // pass quickly and the splash ends soon.
        QVector<gif::Frame> frames;
        for (const QColor& colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
            QImage image(64, 40, QImage::Format_RGB32);
            image.fill(colour);
            frames.append({image, 5});
        }
        const QString path = QString::fromStdString(m_root.file("once.gif"));
        QFile file(path);
        // EXPECT_TRUE is used instead of ASSERT_TRUE because gtest's ASSERT macros can only be
        // used in functions that return void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The palette holds exactly the three frame colours. For the file written with false as
        // the last argument, the test below expects QMovie::loopCount() of 0, against -1 for the
        // default splash.
        file.write(gif::encode(frames, {Qt::red, Qt::green, Qt::blue}, false));
        return path;
    }

    // The path is relative to the temporary root, which is where the panel writes its log.
    std::string logText() const { return m_root.readFile("home/kavri/orvak/log/front_panel.log"); }

    TempRoot m_root;
    FakeHost m_host;
    // This member is declared after m_host, so the host already exists when its subnet is read;
    // members are initialised in declaration order.
    ScopedEnv m_subnet{"KAVRI_MODULE_SUBNET", m_host.subnet()};
    std::unique_ptr<ChannelRecords> m_records;
};

TEST_F(StartupTest, WindowShowsAfterTheSplashsFirstPass)
{
    writeRecords(1);
    // true keeps the default splash movie, which repeats; false swaps in the one-pass file from
    // playOnceMovie.
    for (bool loops : {true, false}) {
        SCOPED_TRACE(loops ? "wraps" : "ends");
        FrontPanel::Options options;
        if (!loops) options.splashMovie = playOnceMovie();
        // The panel is built inside the loop, so each pass gets a new panel that is destroyed at
        // the end of the iteration. The override-cursor check after the loop depends on that.
        FrontPanel panel(options);
        QuitWatch quits;
        panel.start();
        ASSERT_NE(panel.mainWindow(), nullptr);
        ASSERT_NE(panel.splash(), nullptr);
        EXPECT_TRUE(panel.splash()->isVisible());
        EXPECT_EQ(panel.splash()->geometry(), QRect(0, 0, 1280, 800));
        EXPECT_FALSE(panel.mainWindow()->isVisible());
        // In QMovie, -1 means the movie repeats forever and 0 means it plays only once.
        EXPECT_EQ(panel.splashMovie()->loopCount(), loops ? -1 : 0);
        ASSERT_TRUE(waitFor([&] { return panel.mainWindow()->isVisible(); }, 20s));
        EXPECT_TRUE(panel.splashDone());
        // The splash is not deleted at the moment the window shows, so the check waits for
        // panel.splash() to become null instead of testing it at once.
        EXPECT_TRUE(waitFor([&] { return panel.splash() == nullptr; })) << "the splash is deleted";
        EXPECT_EQ(quits.count, 0);
        EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BlankCursor);
        EXPECT_NE(logText().find("INFO front_panel.cpp"), std::string::npos);
        EXPECT_NE(logText().find("start Portable GUI application"), std::string::npos);
        // The panel's event handler must have reached the fake host set up by this fixture.
        EXPECT_TRUE(panel.eventHandler()->scpiClient->isConnected());
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "given back with the panel";
}

TEST_F(StartupTest, ClosingTheSplashEarlyDoesNotQuit)
{
    writeRecords(1);
    FrontPanel panel;
    QuitWatch quits;
    panel.start();
    // The screenshot is taken before the close, while the splash still fills the 1280x800 screen.
    expectScreenshot(saveScreenshot(panel.splash(), "splash"), QSize(1280, 800));
    panel.splash()->close();
    ASSERT_TRUE(waitFor([&] { return panel.mainWindow()->isVisible(); }, 20s));
    EXPECT_EQ(quits.count, 0);
}

TEST_F(StartupTest, DisconnectedModuleIsReportedOverTheSplash)
{
    writeRecords(2);
    // Channel 2's status field is set to 0, which is what makes the panel report the
    // disconnected-module message.
    ASSERT_TRUE(m_records->setNumber(2, LDT_CHAN_STAT, 0));
    FrontPanel panel;
    bool splashPlaying = false;
    bool windowHidden = false;
    QString text;
    // The callback runs while the message box is open. It records the state at that moment, then
    // calls done(Ok) so the box closes and start-up can continue.
    onNextModal([&](QWidget* modal) {
        // The movie must still be running and the main window hidden, which shows the message
        // appears over the splash rather than after it.
        splashPlaying = panel.splashMovie() && panel.splashMovie()->state() == QMovie::Running && !panel.splashDone();
        windowHidden = panel.mainWindow() && !panel.mainWindow()->isVisible();
        auto* box = qobject_cast<QMessageBox*>(modal);
        // The ASSERT inside the lambda returns only from the lambda, not from the test.
        ASSERT_NE(box, nullptr);
        text = box->text();
        box->done(QMessageBox::Ok);
    });
    panel.start();
    EXPECT_EQ(text, "No connection to internal kavriX module. Please restart.");
    EXPECT_TRUE(splashPlaying);
    EXPECT_TRUE(windowHidden);
    EXPECT_TRUE(waitFor([&] { return panel.mainWindow()->isVisible(); }, 20s));
}

TEST_F(StartupTest, WaitsForRecordsTheHostWritesLater)
{
    // Pass 0 writes no records at all. Pass 5 writes five channels, which the panel rejects just
    // like missing records (both log "no channel records").
    for (uint32_t oversized : {0u, 5u}) {
        SCOPED_TRACE(oversized);
        // The log for this pass is read from this root, not from m_root.
        TempRoot root;  // a root of its own, without records or with five
        if (oversized) writeRecords(oversized);
        FrontPanel::Options options;
        options.splashMovie = playOnceMovie();
        // Records are polled every 20 ms, so the panel picks up records written later with little
        // delay.
        options.recordsPoll = 20ms;
        FrontPanel panel(options);
        // The count is taken before start, so the checks further down show whether this panel
        // opened a connection.
        const int connections = m_host.connections();
        panel.start();
        EXPECT_EQ(panel.mainWindow(), nullptr);
        EXPECT_EQ(panel.eventHandler(), nullptr);
        const std::string log = root.readFile("home/kavri/orvak/log/front_panel.log");
        EXPECT_NE(log.find("CRITICAL"), std::string::npos) << log;
        EXPECT_NE(log.find("no channel records"), std::string::npos) << log;

        // The movie plays once and is started again while the records are missing.
        int passes = 0;
        // The slot counts every finished signal. Three passes of a movie that plays once prove it
        // was started again at least twice while records were missing.
        QObject::connect(panel.splashMovie(), &QMovie::finished, [&] { ++passes; });
        ASSERT_TRUE(waitFor([&] { return passes >= 3; }, 20s));
        EXPECT_EQ(panel.mainWindow(), nullptr);
        EXPECT_TRUE(panel.splash()->isVisible());
        EXPECT_FALSE(panel.splashDone());
        // No connection is attempted while the records are missing.
        EXPECT_EQ(m_host.connections(), connections);

        // The old records (none, or five channels) are dropped before one channel is written, so
        // the next poll finds a set the panel accepts.
        m_records.reset();
        writeRecords(1);
        ASSERT_TRUE(waitFor([&] { return panel.mainWindow() != nullptr; }, 10s));
        ASSERT_TRUE(waitFor([&] { return panel.mainWindow()->isVisible(); }, 20s));
        EXPECT_TRUE(panel.splashDone());
        EXPECT_GT(m_host.connections(), connections);
        // Records are removed again so the next pass starts without any.
        m_records.reset();
    }
}

}  // namespace

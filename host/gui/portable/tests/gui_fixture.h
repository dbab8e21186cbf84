// A main window over real channel records in a temporary KAVRI_ROOT, its EventHandler talking
// to the fake host on a leased 127.k; shared by the window and screen-framework tests.
#pragma once

#include "gui_common/handlerscpi.h"
#include "gui_portable/mainwindow.h"
#include "testsupport/channel_records.h"
#include "testsupport/fake_host.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavri::testsupport {

// Texts of the message boxes that opened while `call` ran (each closed at once).
QStringList boxesDuring(const std::function<void()>& call);

class WindowTest : public ::testing::Test {
protected:
    // Records of `channels` channels.
    explicit WindowTest(uint32_t channels = 1) : m_records(ChannelRecords::create(channels)) {}

    void SetUp() override;
    void TearDown() override;

    // Before buildWindow: a field of the shared record of channel 1.
    void setShared(KavriElement element, double value) { ASSERT_TRUE(m_records->setNumber(1, element, value)); }
    void setSharedText(KavriElement element, const std::string& text)
    {
        ASSERT_TRUE(m_records->setText(1, element, text));
    }
    // The device state and the window over the records as they are now, filled as start-up fills it.
    // The system screen's 5 s refresh is stopped: tests that need it call its target.
    void buildWindow();
    // buildWindow, then the window shown; with a tab text, that tab clicked as a user would.
    void showWindow(const char* tabText = nullptr);

    // A number field of the working copy (switches and masks included).
    void setWorking(KavriElement element, double value);

    // A child of the window by object name; a test failure when there is none.
    template <typename T>
    T* widget(const char* name) const
    {
        auto* found = m_window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* button(const char* name) const;
    QLabel* label(const char* name) const;
    // Texts of the message boxes that opened while `call` ran (each closed at once).
    QStringList boxesDuring(const std::function<void()>& call) const { return testsupport::boxesDuring(call); }

    // Messages the host received since the last call (or markNow), and the mark moved past them.
    std::vector<std::string> sent();
    void markNow() { m_mark = m_host.journal().size(); }
    // The toast's text, and a text to tell a new toast from an old one.
    QString toast() const;
    void clearToast();

    TempRoot m_root;
    std::unique_ptr<ChannelRecords> m_records;
    FakeHost m_host{m_records.get()};
    ScopedEnv m_subnet{"KAVRI_MODULE_SUBNET", m_host.subnet()};
    std::unique_ptr<EventHandler> m_handler;
    std::unique_ptr<OrvakElec::HandheldGui::MainWindow> m_window;
    size_t m_mark = 0;
};

}  // namespace kavri::testsupport

/*
 * Implements WindowTest's helpers, which build a real EventHandler and MainWindow over the
 * fixture's records and fake host. buildWindow sets up the channels, waits for the SCPI client to
 * connect, creates the window with a raw pointer to the handler, stops each system screen's
 * refresh timer, and only then calls postInit. setWorking writes straight into the window's
 * working copy at the byte offset kavriMap gives for the element. sent() returns the host's
 * journal from a moving mark, so each call sees only new messages. TearDown destroys the window
 * before the handler it points to.
 */
#include "gui_fixture.h"

#include "gui_common/scpi_client.h"
#include "gui_common/toast_overlay.h"
#include "gui_portable/buttonintf.h"
#include "gui_portable/dynamiclayout.h"
#include "gui_portable/screensystem.h"
#include "gui_portable/wdgfuncbuttons.h"
#include "testsupport/qt_test.h"

#include <QTimer>

#include <cstring>

namespace kavri::testsupport {

void WindowTest::SetUp()
{
    ASSERT_TRUE(m_root.valid());
    // m_records is created in the constructor and may be null if creation failed, so it is checked
    // here before any test uses it.
    ASSERT_NE(m_records, nullptr);
    ASSERT_TRUE(m_host.listening()) << m_host.errorText();
}

void WindowTest::TearDown()
{
    // The window was given m_handler.get(), so it must go first; the reverse order would leave it
    // holding a dangling handler.
    m_window.reset();
    m_handler.reset();
}

void WindowTest::buildWindow()
{
    m_handler = std::make_unique<EventHandler>();
    // InitChannels must run before the checks below, since it is what fills channelConfigs and
    // scpiClient.
    m_handler->InitChannels();
    ASSERT_NE(m_handler->channelConfigs, nullptr);
    ASSERT_NE(m_handler->scpiClient, nullptr);
    // The window is built only after the client is connected to the fake host.
    ASSERT_TRUE(waitFor([&] { return m_handler->scpiClient->isConnected(); }));
    m_window = std::make_unique<OrvakElec::HandheldGui::MainWindow>(nullptr, m_handler.get());
    // dynamic_cast picks out only the system screens. Their timers are stopped before postInit, so
    // no 5 s refresh runs during a test.
    for (const auto& screen : m_window->layout()->screens())
        if (auto* system = dynamic_cast<OrvakElec::HandheldGui::systemScreen*>(screen.get()))
            system->refreshTimer()->stop();
    m_window->postInit();
}

void WindowTest::showWindow(const char* tabText)
{
    buildWindow();
    m_window->show();
    ASSERT_TRUE(waitFor([&] { return m_window->isVisible(); }));
    // With no tab text, the window is only shown.
    if (!tabText) return;
    // Every tab whose text matches is clicked, not just the first.
    for (OrvakElec::HandheldGui::IntfButton* tab : m_window->tabBar()->buttons())
        if (tab->text() == QLatin1String(tabText)) tab->click();
}

void WindowTest::setWorking(KavriElement element, double value)
{
    // The kavriMap row gives the field's byte offset in the working copy and its type.
    const KavriElementData& row = KavriData::kavriMap[element];
    char* field = reinterpret_cast<char*>(m_window->workingCopy()) + row.pos;
    if (row.type == TYPE_DOUBLE) {
        // memcpy copies the bytes without depending on the field's alignment.
        std::memcpy(field, &value, sizeof value);
    } else {
        // Non-double fields are written as int32, cut toward zero: 2.9 becomes 2, -1.5 becomes -1,
        // and 0x22 passed as 34.0 stays 34.
        const int32_t whole = static_cast<int32_t>(static_cast<int64_t>(value));
        std::memcpy(field, &whole, sizeof whole);
    }
}

QPushButton* WindowTest::button(const char* name) const
{
    auto* found = m_window->findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QLabel* WindowTest::label(const char* name) const
{
    auto* found = m_window->findChild<QLabel*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

std::vector<std::string> WindowTest::sent()
{
    std::vector<std::string> messages;
    const std::vector<FakeHost::Received> journal = m_host.journal();
    // For example, with m_mark 3 and a journal of 5 entries, entries 3 and 4 are returned and the
    // mark moves to 5.
    for (size_t i = m_mark; i < journal.size(); ++i) messages.push_back(journal[i].message);
    m_mark = journal.size();
    return messages;
}

QString WindowTest::toast() const
{
    return m_window->toast()->text();
}

void WindowTest::clearToast()
{
    // The placeholder text "before" lets toast() tell a new message from a stale one.
    m_window->toast()->showMessage(QStringLiteral("before"), 0);
}

QStringList boxesDuring(const std::function<void()>& call)
{
    // A free function, so the const member in the header can forward to it.
    return messageBoxesDuring(call);
}

}  // namespace kavri::testsupport

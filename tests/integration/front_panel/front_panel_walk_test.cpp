// The front panel as a user of the simulator sees it: a main window in the test process over
// the host of the launcher's instrument (run-simulator.sh with this build's programs on a
// leased 127.k, the window mapping the host's channel records in the host's root). One table visits every
// screen and view and saves a picture of each; nothing is compared pixel by pixel. Then another
// client's changes over the LAN must show, System > Preset must keep the battery and the
// identity, a client polling the battery in the battery protection must recall nothing, and the
// bench instrument (two modules, no battery) is walked the same way.
// Before Qt, whose "emit" keyword would break a member of that name in the reply codec.
#include "testsupport/module_server.h"
#include "testsupport/scpi_client.h"
#include "testsupport/simulator.h"
#include "testsupport/udp_client.h"

#include "maint/option_word.h"
#include "maint/packet.h"
#include "posix/files.h"
#include "sim_board/hwsim.h"

#include "gui_common/handlerscpi.h"
#include "gui_common/scpi_client.h"
#include "gui_common/toast_overlay.h"
#include "gui_portable/buttonintf.h"
#include "gui_portable/dynamiclayout.h"
#include "gui_portable/listcfg.h"
#include "gui_portable/listfirmware.h"
#include "gui_portable/mainwindow.h"
#include "gui_portable/screensystem.h"
#include "gui_portable/wdgfuncbuttons.h"
#include "mainwindow_style.h"
#include "testsupport/channel_records.h"
#include "testsupport/qt_test.h"
#include "testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::HandheldGui;

// A user's walk over a shown main window: the tab bar, buttons by object name (inside a
// screen when named), the modulation panel's tabs by their text.
class Walk {
public:
    explicit Walk(MainWindow& window) : m_window(window) {}

    void tab(const char* text)
    {
        for (IntfButton* tab : m_window.tabBar()->buttons())
            if (tab->text() == QLatin1String(text)) return tab->click();
        ADD_FAILURE() << "no tab " << text;
    }
    void modulationTab(const char* text)
    {
        tab("CW && Modulation");
        auto* tabs = m_window.findChild<QWidget*>(QStringLiteral("modulationTabs"));
        ASSERT_NE(tabs, nullptr);
        for (QPushButton* button : tabs->findChildren<QPushButton*>())
            if (button->text() == QLatin1String(text)) {
                EXPECT_TRUE(button->isVisible()) << "the modulation tab " << text << " is hidden";
                return button->click();
            }
        ADD_FAILURE() << "no modulation tab " << text;
    }
    void click(const char* name, const char* screen = nullptr)
    {
        QWidget* within = screen ? m_window.findChild<QWidget*>(QString::fromLatin1(screen)) : &m_window;
        ASSERT_NE(within, nullptr) << screen;
        auto* button = within->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    bool shown(const char* name) const
    {
        auto* widget = m_window.findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisible();
    }

private:
    MainWindow& m_window;
};

// One picture: how to get there, and a widget that shows only there.
struct View {
    const char* name;
    std::function<void(Walk&)> visit;
    const char* shown;
};

const View kViews[] = {
    {"cw_am", [](Walk& w) { w.modulationTab("AM"); }, "amDepth"},
    {"cw_fm", [](Walk& w) { w.modulationTab("FM"); }, "fmDeviation"},
    {"cw_pm", [](Walk& w) { w.modulationTab("PM"); }, "pmDeviation"},
    {"cw_pulse", [](Walk& w) { w.modulationTab("Pulse"); }, "pulseWidth"},
    {"sweep_frequency_step",
     [](Walk& w) {
         w.tab("Sweep");
         w.click("sweepFrequencyButton");
         w.click("sweepStepButton");
     },
     "frswStepTimeEdit"},
    {"sweep_frequency_sweep", [](Walk& w) { w.click("sweepSweepButton"); }, "frswTotalTimeEdit"},
    {"sweep_power_step",
     [](Walk& w) {
         w.click("sweepPowerButton");
         w.click("sweepStepButton");
     },
     "prswStepTimeEdit"},
    {"sweep_power_sweep", [](Walk& w) { w.click("sweepSweepButton"); }, "prswTotalTimeEdit"},
    {"runmode_continuous",
     [](Walk& w) {
         w.tab("Run Mode");
         w.click("contButton");
     },
     "runmodeScreen"},
    {"runmode_triggered", [](Walk& w) { w.click("trigButton"); }, "triggerGroup"},
    {"list_table", [](Walk& w) { w.tab("List"); }, "listScreen"},
    {"list_files", [](Walk& w) { w.click("loadFileButton", "listScreen"); }, "fileChooser"},
    {"pattern_table", [](Walk& w) { w.modulationTab("Pattern"); }, "patternScreen"},
    {"pattern_files", [](Walk& w) { w.click("saveFileButton", "patternScreen"); }, "patternScreen"},
    {"system", [](Walk& w) { w.tab("System"); }, "systemScreen"},
    {"system_update", [](Walk& w) { w.click("updButton"); }, "fwList"},
    {"system_lan", [](Walk& w) { w.click("lanButton"); }, "lanDhcp"},
    {"system_recall", [](Walk& w) { w.click("recallButton"); }, "cfgList"},
    {"system_store", [](Walk& w) { w.click("storeButton"); }, "cfgList"},
    {"system_erase", [](Walk& w) { w.click("eraseButton"); }, "cfgList"},
    {"about", [](Walk& w) { w.tab("About"); }, "aboutPicture"},
};

// The factory options with pulse (bit 5) and pattern (bit 9) added, so the modulation panel
// shows all its tabs.
constexpr uint16_t kOptionWord = 0x0818 | 0x0020 | 0x0200;

// The option word as an option row carries it: the frequency code (bits 0-3) in the top four
// bits, the other twelve reversed below them.
uint16_t optionWire(uint16_t word)
{
    uint16_t reversed = 0;
    for (int bit = 4; bit < 16; ++bit)
        if (word & (1u << bit)) reversed = uint16_t(reversed | (1u << (15 - bit)));
    return uint16_t(((word & 0x000Fu) << 12) | reversed);
}

// Stores the options through the host's maintenance service, as the service tool does.
bool storeOptions(const Simulator& sim, uint16_t word)
{
    const uint16_t wire = optionWire(word);
    if (kavri::maint::optionWordFromWire(uint8_t(wire >> 8), uint8_t(wire)) != word) return false;
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x42};
    kavri::maint::Datagram d;
    std::memcpy(d.packet.opcode, "MXOT", 4);
    kavri::maint::setBlock(d.packet, 7);
    kavri::maint::setSize(d.packet, 32);
    std::memcpy(d.packet.mac, mac, 6);
    d.packet.data[0] = uint8_t('O');
    d.packet.data[1] = uint8_t(wire >> 8);
    d.packet.data[2] = uint8_t(wire);
    d.length = kavri::maint::FRMHEADERLEN + 32;
    UdpClient client;
    return client.sendTo(sim.subnet().address(0, 1), kavri::maint::kUdpPort, wireBytes(d)) &&
           client.receive().has_value();
}

// The tick of the system screen shows the records; a change waits for it.
constexpr std::chrono::milliseconds kTickBound{20000};

bool pressed(const MainWindow& window, const char* name)
{
    const auto* button = window.findChild<QPushButton*>(QString::fromLatin1(name));
    return button && button->styleSheet() == PRESSED_MOD_BTN_STYLE;
}

QString shownText(const MainWindow& window, const char* name)
{
    if (const auto* label = window.findChild<QLabel*>(QString::fromLatin1(name))) return label->text();
    if (const auto* edit = window.findChild<QLineEdit*>(QString::fromLatin1(name))) return edit->text();
    ADD_FAILURE() << "no label or field " << name;
    return QString();
}

bool protectionShown(const MainWindow& window)
{
    return window.toast()->isVisible() && window.toast()->text() == QLatin1String("Battery is Empty: module is OFF!");
}

// Another client switches the output on and sets a frequency over the LAN: the panel shows both
// at its next tick, with nothing of its own sent, and RF OUT is never shown off while on.
void expectAnotherClientsChangeShown(const Simulator& sim, MainWindow& window, Walk& walk)
{
    walk.tab("CW && Modulation");
    ASSERT_TRUE(pressed(window, "rfOffButton"));
    kavri::testsupport::ScpiClient client;
    ASSERT_TRUE(client.connect(sim.hostAddress(), 5025)) << client.errorText();
    EXPECT_EQ(ask(client, ":OUTP ON\n"), "+OK");
    EXPECT_EQ(ask(client, ":FREQ 3000000000\n"), "+OK");
    EXPECT_TRUE(waitFor(
        [&] {
            return pressed(window, "rfOnButton") && shownText(window, "cwFrequency") == QLatin1String("3.000000000000");
        },
        kTickBound))
        << shownText(window, "cwFrequency").toStdString();
    EXPECT_TRUE(shownText(window, "frequencyLabel").contains(QLatin1String("3.000000000000 GHz")));
    EXPECT_FALSE(protectionShown(window));
    EXPECT_EQ(ask(client, ":OUTP OFF\n"), "+OK");
    EXPECT_TRUE(waitFor([&] { return pressed(window, "rfOffButton"); }, kTickBound));
}

// The texts of a table's cells.
QStringList cellTexts(const QTableWidget& table)
{
    QStringList texts;
    for (int row = 0; row < table.rowCount(); ++row)
        for (int column = 0; column < table.columnCount(); ++column)
            if (const QTableWidgetItem* item = table.item(row, column)) texts << item->text();
    return texts;
}

// Starts the launcher's instrument and waits until it says it runs.
bool startRunning(Simulator& sim, const char* modules)
{
    return sim.start({"--modules", modules}) &&
           sim.launcher().waitUntil(
               [&] { return sim.launcher().stdoutText().find("The simulated instrument runs") != std::string::npos; },
               kLauncherBound);
}

// The environment front_panel runs in beside the launcher's host: its root and subnet.
struct PanelEnvironment {
    explicit PanelEnvironment(const Simulator& sim)
        : hostRoot(sim.hostFolder()), root("KAVRI_ROOT", hostRoot), subnet("KAVRI_MODULE_SUBNET", sim.subnet().prefix())
    {}
    const std::string hostRoot;
    ScopedEnv root;
    ScopedEnv subnet;
};

// The panel's device-state layer set up as front_panel does it, its client connected.
::testing::AssertionResult connectPanel(EventHandler& handler)
{
    handler.InitChannels();
    if (handler.channelConfigs == nullptr) return ::testing::AssertionFailure() << "no channel records";
    if (handler.scpiClient == nullptr) return ::testing::AssertionFailure() << "no SCPI client";
    if (!waitFor([&] { return handler.scpiClient->isConnected(); }))
        return ::testing::AssertionFailure() << "the SCPI client did not connect";
    return ::testing::AssertionSuccess();
}

TEST(FrontPanelWalk, EveryScreenAndViewOfTheSimulatedInstrument)
{
    Simulator sim;
    ASSERT_TRUE(sim.valid());
    ASSERT_TRUE(startRunning(sim, "1")) << sim.launcher().stderrText();
    // The options count from the next start, which writes them into the channel records; the
    // host keeps them from run to run.
    ASSERT_TRUE(storeOptions(sim, kOptionWord));
    const ExitStatus first = sim.stopWith(SIGTERM);
    ASSERT_TRUE(first.exited && first.code == 0) << first.describe();
    ASSERT_TRUE(startRunning(sim, "1")) << sim.launcher().stderrText();
    const std::string hostRoot = sim.rootFolder() + "/host";
    // A setup stored through the host by a client, and an update package on a medium.
    {
        kavri::testsupport::ScpiClient client;
        ASSERT_TRUE(client.connect(sim.subnet().address(0, 1), 5025)) << client.errorText();
        EXPECT_EQ(ask(client, ":SYST:SET:STOR 2\n"), "+OK");
    }
    ASSERT_TRUE(kavri::makeDirectories(hostRoot + "/media/kavri/usb"));
    ASSERT_TRUE(kavri::appendWhole(hostRoot + "/media/kavri/usb/Manifest",
                                   R"({"name":"ZRX","version":"1.2","package":"zrx_module_1.2.tar.gz"})")
                    .ok());

    const PanelEnvironment environment(sim);
    EventHandler handler;
    ASSERT_TRUE(connectPanel(handler));
    {
        MainWindow window(nullptr, &handler);
        window.postInit();
        window.show();
        ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
        Walk walk(window);
        for (const View& view : kViews) {
            SCOPED_TRACE(view.name);
            const QStringList boxes = messageBoxesDuring([&] { view.visit(walk); });
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(walk.shown(view.shown)) << view.shown;
            expectScreenshot(saveScreenshot(&window, QString::fromLatin1(view.name)), QSize(1280, 800));
            if (std::string(view.name) == "system_recall") {
                auto* setups = window.findChild<cfgList*>(QStringLiteral("cfgList"));
                ASSERT_NE(setups, nullptr);
                EXPECT_TRUE(cellTexts(*setups).contains(QStringLiteral("preset-2.json")))
                    << cellTexts(*setups).join(QLatin1Char('|')).toStdString();
            }
            if (std::string(view.name) == "system_update") {
                auto* packages = window.findChild<fwList*>(QStringLiteral("fwList"));
                ASSERT_NE(packages, nullptr);
                EXPECT_TRUE(cellTexts(*packages).contains(QStringLiteral("zrx_module_1.2.tar.gz")));
            }
            if (std::string(view.name) == "system_lan") {
                // The host fills its own name and hardware revision into the records.
                EXPECT_FALSE(shownText(window, "lanHostName").isEmpty());
                EXPECT_FALSE(shownText(window, "versionValue").endsWith(QLatin1Char('-')))
                    << shownText(window, "versionValue").toStdString();
            }
        }

        expectAnotherClientsChangeShown(sim, window, walk);
    }
    const ExitStatus status = sim.stopWith(SIGTERM);
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe();
}

// System > Preset on the portable: the factory setup changes channel settings only; the battery
// and the identity stay what they were, in the records and on the panel, and no battery
// protection follows.
TEST(FrontPanelWalk, PresetKeepsBatteryAndIdentity)
{
    Simulator sim;
    ASSERT_TRUE(sim.valid());
    ASSERT_TRUE(startRunning(sim, "1")) << sim.launcher().stderrText();
    const PanelEnvironment environment(sim);
    const std::string& hostRoot = environment.hostRoot;
    EventHandler handler;
    ASSERT_TRUE(connectPanel(handler));
    {
        MainWindow window(nullptr, &handler);
        window.postInit();
        window.show();
        ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
        Walk walk(window);
        auto records = ChannelRecords::openForReading(hostRoot);
        ASSERT_NE(records, nullptr);
        const KavriElement kept[] = {LDT_INF_MODEL, LDT_INF_SERIAL, LDT_OPT, LDT_FIRM, LDT_HARD, LDT_HOST};
        std::vector<std::string> before;
        for (KavriElement element : kept) before.push_back(records->text(1, element));
        const double battery = records->number(1, LDT_BATT);
        ASSERT_GT(battery, 0);
        ASSERT_TRUE(records->text(1, LDT_OPT).find("BAT") != std::string::npos);
        walk.tab("System");
        onNextModal([](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), "<center>Reset system settings to factory defaults?</center>");
            box->button(QMessageBox::Yes)->click();
        });
        walk.click("presetButton");
        for (size_t i = 0; i < std::size(kept); ++i)
            EXPECT_EQ(records->text(1, kept[i]), before[i]) << "element " << kept[i];
        EXPECT_EQ(records->number(1, LDT_BATT), battery);
        EXPECT_EQ(shownText(window, "modelValue").trimmed().toStdString(), before[0]);
        EXPECT_FALSE(protectionShown(window));
        expectScreenshot(saveScreenshot(&window, QStringLiteral("system_after_preset")), QSize(1280, 800));
        // At the next tick (the battery label follows the records there) the panel shows the
        // battery, not its protection.
        for (const auto& screen : window.layout()->screens())
            if (auto* system = dynamic_cast<systemScreen*>(screen.get())) system->updateValues();
        EXPECT_FALSE(protectionShown(window));
        EXPECT_EQ(shownText(window, "percentLabel"), QString::number(battery) + "%");
    }
    const ExitStatus status = sim.stopWith(SIGTERM);
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe();
}

// The system screen's tick, run now rather than waited for.
void tick(MainWindow& window)
{
    for (const auto& screen : window.layout()->screens())
        if (auto* system = dynamic_cast<systemScreen*>(screen.get())) system->updateValues();
}

// At a 20 % battery the panel shows 0 (the charge above the 30 % reserve) and protects; a client
// polling :SYST:BAT?, answered 20, changes no figure the panel reads, so the protection stays
// and the factory setup is never recalled over the user's settings.
TEST(FrontPanelWalk, AClientPollingTheBatteryRecallsNothing)
{
    Simulator sim;
    ASSERT_TRUE(sim.valid());
    ASSERT_TRUE(startRunning(sim, "1")) << sim.launcher().stderrText();
    const PanelEnvironment environment(sim);
    kavri::testsupport::ScpiClient client;
    ASSERT_TRUE(client.connect(sim.hostAddress(), 5025)) << client.errorText();
    ASSERT_EQ(ask(client, ":FREQ 3000000000\n"), "+OK");
    {
        std::string out, err;
        ASSERT_EQ(kavri::sim_board::runHwsim({"reg", "0b", "0d", "20"}, out, err), 0) << err;
    }
    auto records = ChannelRecords::openForReading(environment.hostRoot);
    ASSERT_NE(records, nullptr);
    ASSERT_TRUE(waitFor([&] { return records->number(1, LDT_BATT) == 0; }, kTickBound)) << records->number(1, LDT_BATT);
    EventHandler handler;
    ASSERT_TRUE(connectPanel(handler));
    {
        MainWindow window(nullptr, &handler);
        window.postInit();
        window.show();
        ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
        tick(window);
        ASSERT_TRUE(protectionShown(window));
        for (int poll = 0; poll < 5; ++poll) {
            SCOPED_TRACE(poll);
            EXPECT_EQ(ask(client, ":SYST:BAT?\n"), "20;+OK");
            EXPECT_EQ(records->number(1, LDT_BATT), 0);
            tick(window);
            EXPECT_TRUE(protectionShown(window));
        }
        EXPECT_EQ(shownText(window, "percentLabel"), QStringLiteral("0%"));
        EXPECT_EQ(records->number(1, LDT_FREQ), 3e9);
        // The simulated board keeps the module powered in the protection: it still answers.
        EXPECT_EQ(ask(client, ":FREQ?\n"), "3000000000;+OK");
    }
    const ExitStatus status = sim.stopWith(SIGTERM);
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe();
}

// The bench instrument with two modules: no battery, so never a battery protection, and what
// another client changes shows as on the portable.
TEST(FrontPanelWalk, BenchInstrumentShowsWhatTheHostHolds)
{
    Simulator sim;
    ASSERT_TRUE(sim.valid());
    ASSERT_TRUE(startRunning(sim, "2")) << sim.launcher().stderrText();
    const PanelEnvironment environment(sim);
    EventHandler handler;
    ASSERT_TRUE(connectPanel(handler));
    ASSERT_EQ(handler.channelCount, 2u);
    {
        MainWindow window(nullptr, &handler);
        window.postInit();
        window.show();
        ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
        Walk walk(window);
        EXPECT_EQ(QString::fromUtf8(handler.channelConfigs[0].SYSTEM.Options).contains(QLatin1String("BAT")), false);
        expectAnotherClientsChangeShown(sim, window, walk);
        EXPECT_FALSE(protectionShown(window));
        walk.tab("System");
        EXPECT_FALSE(shownText(window, "versionValue").endsWith(QLatin1Char('-')));
        EXPECT_FALSE(walk.shown("percentLabel"));
        expectScreenshot(saveScreenshot(&window, QStringLiteral("bench_system")), QSize(1280, 800));
        walk.click("lanButton");
        EXPECT_FALSE(shownText(window, "lanHostName").isEmpty());
        walk.tab("CW && Modulation");
        expectScreenshot(saveScreenshot(&window, QStringLiteral("bench_cw")), QSize(1280, 800));
    }
    const ExitStatus status = sim.stopWith(SIGTERM);
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe();
}

}  // namespace

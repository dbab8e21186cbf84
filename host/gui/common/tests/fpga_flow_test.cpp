// The FPGA update as the system screen starts it: a Manifest on a simulated medium in a
// temporary KAVRI_ROOT, two channels, fake module responders on the fake host's leased 127.k,
// the progress dialog and the boxes the flow shows.
#include "gui_common/datafw.h"
#include "gui_common/fpga_progress_dialog.h"
#include "gui_common/system_ops.h"

#include "connected_handler.h"
#include "maint/transfer_requests.h"
#include "testsupport/fake_mxpd_module.h"
#include "testsupport/fpga_image.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <thread>

#include <unistd.h>

namespace {

using namespace kavri::testsupport;

// Uses two channels, each with a fake module numbered 1 or 2 on the host's leased subnet.
class FpgaFlowTest : public ConnectedHandlerTest {
protected:
    FpgaFlowTest() : ConnectedHandlerTest(2) {}

    void SetUp() override
    {
        ConnectedHandlerTest::SetUp();
        for (int module = 1; module <= 2; ++module) {
            m_modules.push_back(std::make_unique<FakeMxpdModule>(m_host.subnet(), module));
            ASSERT_TRUE(m_modules.back()->valid()) << m_modules.back()->errorText();
        }
    }

    // The record of a Manifest on the USB medium whose package holds `bytes`.
    MANIFEST_DATA* manifestWith(const std::vector<std::uint8_t>& bytes)
    {
        const std::string content(bytes.begin(), bytes.end());
        EXPECT_TRUE(m_root.writeFile("media/kavri/usb/kavri_top.bin", content));
        // The package sits next to the Manifest on the medium, so its packagePath passes the
        // medium rule.
        const std::string path = m_root.create("media/kavri/usb/Manifest",
                                               R"({"name":"FPGA image","version":"2.1","package":"kavri_top.bin"})");
        // m_data owns the record, so the returned pointer lasts only until the next call replaces
        // m_data.
        m_data = std::make_unique<fwData>(QStringList{QString::fromStdString(path)});
        return m_data->at(0);
    }
    // The sum over all modules; zero means no datagram was sent to any of them.
    std::size_t datagramsSeen() const
    {
        std::size_t n = 0;
        for (const auto& m : m_modules) n += m->datagramCount();
        return n;
    }

    // Parent of the progress dialog, which the watch finds with findChild.
    QWidget m_parent;
    std::unique_ptr<fwData> m_data;
    std::vector<std::unique_ptr<FakeMxpdModule>> m_modules;
};

TEST_F(FpgaFlowTest, ASignedImageReachesEveryChannelsModuleAndTheUserIsToldToPowerCycle)
{
    const std::vector<std::uint8_t> raw = rawFpgaImage(5000);
    MANIFEST_DATA* manifest = manifestWith(signFpgaImage(raw));

    // When the result box shows, the progress dialog behind it shows the end of the update.
    QString dialogTitle;
    QString finalText;
    int finalBar = -1;
    QStringList boxes;
    // The dialog's texts as the GUI thread sees them, each once.
    QStringList texts;
    // Every 20 ms the timer records each new dialog text. Once a message box and the dialog are
    // both up, it captures the final title, text and bar, saves a screenshot and closes the box
    // with Ok so doFpgaUpdate can return.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        auto* dialog = m_parent.findChild<FpgaProgressDialog*>();
        if (dialog && (texts.isEmpty() || texts.back() != dialog->infoLabel()->text()))
            texts << dialog->infoLabel()->text();
        if (!box || !dialog) return;
        dialogTitle = dialog->windowTitle();
        finalText = dialog->infoLabel()->text();
        finalBar = dialog->progressBar()->value();
        expectScreenshot(saveScreenshot(dialog, "fpga_update_done"), dialog->size());
        boxes << box->text();
        box->done(QMessageBox::Ok);
    });
    watch.start(20);
    // Returns only after the watch has closed the result box.
    const bool result = doFpgaUpdate(manifest, &m_parent, &m_handler);
    EXPECT_TRUE(result);
    EXPECT_EQ(boxes, QStringList{"FPGA update completed.\nPlease power OFF/ON the device."});
    EXPECT_EQ(dialogTitle, "FPGA Update");
    EXPECT_EQ(finalText, "FPGA update completed: 100%");
    EXPECT_EQ(finalBar, 100);
    // Whichever texts were caught, they come in the order of the update's stages.
    const QStringList stages = {"Transferring FPGA image",
                                "Programming FPGA: ", "Verifying FPGA: ", "FPGA update completed: 100%"};
    // The index of the matching stage may only grow. Texts are sampled, so stages may be skipped
    // but never revisited.
    int stage = 0;
    for (const QString& text : texts) {
        const auto at =
            std::find_if(stages.begin(), stages.end(), [&](const QString& s) { return text.startsWith(s); });
        ASSERT_NE(at, stages.end()) << text.toStdString();
        EXPECT_GE(at - stages.begin(), stage) << text.toStdString();
        stage = static_cast<int>(at - stages.begin());
    }
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.back(), "FPGA update completed: 100%");
    for (const auto& m : m_modules) {
        // Each module is expected to hold the raw image, without the signature trailer.
        EXPECT_TRUE(m->image() == raw) << m->address();
        EXPECT_TRUE(m->burnDone()) << m->address();
    }
}

TEST_F(FpgaFlowTest, RefusalsShowTheirBoxAndSendNothing)
{
    std::vector<std::uint8_t> badCrc = signFpgaImage(rawFpgaImage(3000));
    // Flipping one bit at byte 17 makes the trailer's check fail.
    badCrc[17] ^= 0x01;
    const QString authentication = QStringLiteral(
        "FPGA image authentication failed.\n\nThe image may be corrupted, unsigned,\nor not intended for this device.");
    struct Case {
        const char* name;
        std::function<MANIFEST_DATA*()> manifest;
        QString box;
        bool sendsNothing;
    };
    // In every case the update must fail with exactly one box and no datagram sent.
    const std::vector<Case> cases = {
        {"no manifest", [] { return nullptr; }, "Upgrade failed to start: no manifest.", true},
        {"missing file",
         [&] {
             MANIFEST_DATA* m = manifestWith({});
             // Points packagePath at a file that does not exist.
             m->packagePath += QStringLiteral(".gone");
             return m;
         },
         "Cannot open FPGA image:\n" + QString::fromStdString(m_root.file("media/kavri/usb/kavri_top.bin.gone")), true},
        {"bad CRC", [&] { return manifestWith(badCrc); }, authentication, true},
        {"unsigned", [&] { return manifestWith(rawFpgaImage(3000)); }, authentication, true},
        {"33 bytes", [&] { return manifestWith(rawFpgaImage(33)); }, authentication, true},
        {"beyond the largest transfer",
         [&] {
             MANIFEST_DATA* m = manifestWith(signFpgaImage(rawFpgaImage(100)));
             // Sparse: only the size matters, the refusal comes before any read.
             EXPECT_EQ(::truncate(m->packagePath.toLocal8Bit().constData(),
                                  static_cast<off_t>(kavri::maint::kTransferMaxBytes + 34 + 1)),
                       0);
             return m;
         },
         "FPGA image too large:\nat most 67106816 bytes can be sent.", true},
        {"a trailer and nothing else", [&] { return manifestWith(signFpgaImage({})); },
         "FPGA update failed (timeout/communication error).", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool result = true;
        // Collects the texts of the message boxes shown while the lambda runs.
        const QStringList boxes =
            messageBoxesDuring([&] { result = doFpgaUpdate(c.manifest(), &m_parent, &m_handler); });
        EXPECT_FALSE(result);
        EXPECT_EQ(boxes, QStringList{c.box});
        EXPECT_EQ(datagramsSeen(), 0u);
    }
}

TEST(FpgaProgressDialog, TheCallbackShowsEachPhaseOnTheGuiThread)
{
    struct Case {
        int phase;
        int percent;
        QString text;
        int bar;
    };
    // Phase 0 shows the percent, capped at 100. In phase 1, percents up to 50 are programming at
    // twice the value (30 gives 60%), and above 50 they are verifying at (p − 50) × 2 (99 gives
    // 98%). The bar always shows the raw percent, capped as in phase 0.
    const std::vector<Case> cases = {
        {0, 0, "Transferring FPGA image: 0%", 0},
        {0, 57, "Transferring FPGA image: 57%", 57},
        {0, 130, "Transferring FPGA image: 100%", 100},
        {1, 30, "Programming FPGA: 60%", 30},
        {1, 50, "Programming FPGA: 100%", 50},
        {1, 51, "Verifying FPGA: 2%", 51},
        {1, 99, "Verifying FPGA: 98%", 99},
        {3, 100, "FPGA update completed: 100%", 100},
    };
    FpgaProgressDialog dialog;
    dialog.show();
    // Rejecting does not close the dialog while the update has not ended.
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible()) << "closed before the update ended";
    EXPECT_EQ(dialog.infoLabel()->text(), "Transferring FPGA image...");
    EXPECT_EQ(dialog.progressBar()->value(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The callback runs on another thread, so the text changes later on the GUI thread, which
        // the test waits for.
        std::thread worker([&] { fpgaProgressThunk(0, c.phase, c.percent, &dialog); });
        worker.join();
        EXPECT_TRUE(waitFor([&] { return dialog.infoLabel()->text() == c.text; }));
        EXPECT_EQ(dialog.progressBar()->value(), c.bar);
    }
}

}  // namespace

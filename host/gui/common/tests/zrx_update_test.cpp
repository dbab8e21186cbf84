// Handing a module software package to the host: packages on a medium in a temporary
// KAVRI_ROOT, the fake host on a leased 127.k, the boxes the flow shows and the log it writes.
#include "gui_common/datafw.h"
#include "gui_common/system_ops.h"

#include "connected_handler.h"
#include "qtlog/logmanager.h"

#include <QDir>

#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;

// The upgrade folder's path relative to the temporary root; it stays absent in every refusal, and
// one case puts a plain file at this path.
constexpr const char* kUpgrade = "home/kavri/orvak/upgrade/kavrix";

class ZrxUpdateTest : public ConnectedHandlerTest {
protected:
    ZrxUpdateTest() : ConnectedHandlerTest(1) {}

    void SetUp() override
    {
        ConnectedHandlerTest::SetUp();
        // The log goes under the root's "log" folder as front_panel, which is the file logText()
        // reads back, so these two names must agree.
        ASSERT_TRUE(m_log.init(QString::fromStdString(m_root.file("log")), "front_panel"));
    }

    // The record of a Manifest on the USB medium naming `package`.
    MANIFEST_DATA* manifestFor(const std::string& package)
    {
        // The Manifest names only the package; the test's other data files sit beside it in the
        // medium folder.
        const std::string json = R"({"name":"ZRX module","version":"1.2","package":")" + package + "\"}";
        const std::string path = m_root.create("media/kavri/usb/Manifest", json);
        // The record comes from m_data, which the next call replaces, so each run uses the record
        // from the most recent manifestFor().
        m_data = std::make_unique<fwData>(QStringList{QString::fromStdString(path)});
        return m_data->at(0);
    }
    QString usb(const std::string& name) const
    {
        return QString::fromStdString(m_root.file("media/kavri/usb/" + name));
    }
    QString upgrade(const std::string& name = "") const
    {
        return QString::fromStdString(m_root.file(std::string(kUpgrade) + "/" + name));
    }
    // doZRXUpdate's result and the texts of the boxes it showed.
    std::pair<bool, QStringList> run(MANIFEST_DATA* manifest)
    {
        bool result = false;
        // The boxes are whatever message boxes doZRXUpdate shows while it runs; an empty list
        // means the flow finished silently.
        const QStringList boxes = messageBoxesDuring([&] { result = doZRXUpdate(manifest, &m_parent, &m_handler); });
        return {result, boxes};
    }
    std::string logText() const { return m_root.readFile("log/front_panel.log"); }

    Logger::LogManager m_log;
    QWidget m_parent;
    std::unique_ptr<fwData> m_data;
};

TEST_F(ZrxUpdateTest, PackageArrivesWholeAndTheHostIsAsked)
{
    // 300 000 bytes of binary content, so the copy has to be byte-exact rather than a text copy.
    const std::string bytes = binaryContent(300 * 1000);
    ASSERT_TRUE(m_root.writeFile("media/kavri/usb/zrx_module_1.2.tar.gz", bytes));
    MANIFEST_DATA* manifest = manifestFor("zrx_module_1.2.tar.gz");

    // First into a missing folder, then over an earlier copy of that name.
    for (const char* earlier : {"", "an older package"}) {
        // The first pass takes the empty string, so *earlier is false and no earlier copy is
        // written; the second pass leaves a stale file for the copy to replace.
        SCOPED_TRACE(*earlier ? "earlier copy" : "no folder");
        if (*earlier) ASSERT_TRUE(m_root.writeFile(std::string(kUpgrade) + "/zrx_module_1.2.tar.gz", earlier));
        // The journal length before the run, so sentSince() counts only the commands this run
        // sent.
        const size_t from = m_host.journal().size();
        const auto [result, boxes] = run(manifest);
        EXPECT_TRUE(result);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
        EXPECT_TRUE(m_root.readFile(std::string(kUpgrade) + "/zrx_module_1.2.tar.gz") == bytes);
        // Exactly one name in the folder: the copy leaves no temporary file and no second copy.
        EXPECT_EQ(folderNames(m_root.file(kUpgrade)), std::set<std::string>{"zrx_module_1.2.tar.gz"});
        EXPECT_EQ(sentSince(from), std::vector<std::string>{":GUI:UPD:SOFT "});
    }
    const std::string log = logText();
    EXPECT_NE(log.find("package path:: " + usb("zrx_module_1.2.tar.gz").toStdString()), std::string::npos) << log;
    EXPECT_NE(log.find("Copied ZRX upgrade package from " + usb("zrx_module_1.2.tar.gz").toStdString() + " to " +
                       upgrade("zrx_module_1.2.tar.gz").toStdString()),
              std::string::npos)
        << log;
}

TEST_F(ZrxUpdateTest, HostThatFailsOrNeverAnswersKeepsTheCopy)
{
    ASSERT_TRUE(m_root.writeFile("media/kavri/usb/zrx_module_2.tar.gz", "pkg"));
    MANIFEST_DATA* manifest = manifestFor("zrx_module_2.tar.gz");
    // An error reply and no reply at all must give the same failure box; in both cases the copied
    // package stays in place.
    for (const Reply& reply : {Reply::error(-223, "Failed to update software"), Reply::silence()}) {
        m_host.onHeader(":GUI:UPD:SOFT", reply);
        const size_t from = m_host.journal().size();
        const auto [result, boxes] = run(manifest);
        EXPECT_FALSE(result);
        EXPECT_EQ(boxes, QStringList{"Failed to start ZRX upgrade for zrx_module_2.tar.gz"});
        EXPECT_EQ(sentSince(from), std::vector<std::string>{":GUI:UPD:SOFT "});
        EXPECT_EQ(m_root.readFile(std::string(kUpgrade) + "/zrx_module_2.tar.gz"), "pkg");
    }
}

TEST_F(ZrxUpdateTest, RefusalsTouchNothingAndAskNothing)
{
    ASSERT_TRUE(m_root.writeFile("media/kavri/usb/zrx_module_3.tar.gz", "pkg"));
    ASSERT_TRUE(m_root.makeFolder("media/kavri/usb/zrx_module_dir"));
    ASSERT_TRUE(m_root.writeFile("outside/zrx_module_9.tar.gz", "not on the medium"));
    // Makes sure the medium folder exists before the link is created inside it.
    ASSERT_TRUE(m_root.makeFolder("media/kavri/usb"));
    // A link on the medium whose target is outside the medium; it must be refused like a missing
    // package.
    ASSERT_EQ(::symlink(m_root.file("outside/zrx_module_9.tar.gz").c_str(), usb("zrx_module_9.tar.gz").toUtf8().data()),
              0);
    const struct {
        const char* what;
        std::string package;
        QString box;
    } cases[] = {
        {"folder", "zrx_module_dir", "Upgrade package not found:\n" + usb("zrx_module_dir")},
        {"missing", "zrx_module_4.tar.gz", "Upgrade package not found:\n" + usb("zrx_module_4.tar.gz")},
        {"dot-dot", "../../../outside/zrx_module_9.tar.gz", "Upgrade package not found:\n"},
        {"link off the medium", "zrx_module_9.tar.gz", "Upgrade package not found:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t from = m_host.journal().size();
        const auto [result, boxes] = run(manifestFor(c.package));
        EXPECT_FALSE(result);
        EXPECT_EQ(boxes, QStringList{c.box});
        EXPECT_TRUE(sentSince(from).empty());
        // No refusal creates the upgrade folder.
        EXPECT_FALSE(m_root.exists(kUpgrade));
    }

    const size_t from = m_host.journal().size();
    // A null manifest is refused before any path is looked at.
    EXPECT_EQ(run(nullptr), std::make_pair(false, QStringList{"Upgrade failed to start: no manifest."}));

    // A file where the upgrade folder should be.
    ASSERT_TRUE(m_root.writeFile(kUpgrade, "a file"));
    MANIFEST_DATA* manifest = manifestFor("zrx_module_3.tar.gz");
    EXPECT_EQ(run(manifest), std::make_pair(false, QStringList{"Failed to create upgrade folder:\n" + upgrade()}));
    EXPECT_EQ(m_root.readFile(kUpgrade), "a file");

    // A folder where the copy should go: the copy fails and leaves no temporary.
    ASSERT_EQ(::unlink(m_root.file(kUpgrade).c_str()), 0);
    // A non-empty folder at the copy's target makes the copy fail.
    ASSERT_TRUE(m_root.makeFolder(std::string(kUpgrade) + "/zrx_module_3.tar.gz/inside"));
    EXPECT_EQ(run(manifest), std::make_pair(false, QStringList{"Failed to copy " + usb("zrx_module_3.tar.gz") + " to " +
                                                               upgrade("zrx_module_3.tar.gz")}));
    EXPECT_EQ(folderNames(m_root.file(kUpgrade)), std::set<std::string>{"zrx_module_3.tar.gz"});
    // The journal count has been taken before the null-manifest run, so none of the three refused
    // runs may have sent anything.
    EXPECT_TRUE(sentSince(from).empty());
}

}  // namespace

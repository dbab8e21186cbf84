// Update manifests on media that are real folders under a temporary KAVRI_ROOT: the walk, the
// reader and the rule that keeps a package on its medium.
#include "gui_common/datafw.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QFileInfo>

#include <string>
#include <vector>

namespace {

using kavri::testsupport::TempRoot;

// Relative to the temporary root; mediaFolder() must resolve to this folder under it.
constexpr const char* kMedia = "media/kavri";

class ManifestTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.valid()); }

    // A file below the media folder; its absolute path.
    QString onMedia(const std::string& relative, const std::string& content = "x")
    {
        // create returns the absolute path of the new file, or an empty string when it fails; the
        // test goes on but the failure is recorded.
        const std::string path = m_root.create(std::string(kMedia) + "/" + relative, content);
        EXPECT_FALSE(path.empty()) << relative;
        return QString::fromStdString(path);
    }
    QString media(const std::string& relative = "") const
    {
        // With no argument this is the media folder itself; otherwise it is a path below it, which
        // need not exist.
        return QString::fromStdString(m_root.file(std::string(kMedia) + (relative.empty() ? "" : "/" + relative)));
    }
    void link(const std::string& target, const std::string& relative)
    {
        // The link is made at a path below the media folder. Its target may be absolute or
        // relative and need not exist.
        ASSERT_EQ(::symlink(target.c_str(), m_root.file(std::string(kMedia) + "/" + relative).c_str()), 0) << relative;
    }

    TempRoot m_root;
};

TEST_F(ManifestTest, MediaFolderIsTheUsersUnderTheRoot)
{
    EXPECT_EQ(mediaFolder(), media());
}

TEST_F(ManifestTest, WalkTakesEveryManifestAndNothingElse)
{
    EXPECT_TRUE(findManifests(media()).isEmpty());  // no medium at all

    const QString usb = onMedia("usb/Manifest");
    const QString deep = onMedia("sd/a/b/c/Manifest");
    // Only files named exactly Manifest count: Manifest.json, OldManifest, lowercase manifest and
    // the folder named Manifest are all expected to be skipped.
    onMedia("usb/Manifest.json");
    onMedia("usb/OldManifest");
    onMedia("sd/manifest");
    ASSERT_TRUE(m_root.makeFolder(std::string(kMedia) + "/sd/Manifest/inner"));
    // Links lead nowhere: neither a folder off the medium nor a file called Manifest.
    ASSERT_TRUE(m_root.writeFile("outside/Manifest", "{}"));
    link(m_root.file("outside"), "usb/away");
    link(m_root.file("outside/Manifest"), "sd/a/Manifest");

    // The walk's order is not part of the contract, so the result is sorted before comparing.
    QStringList found = findManifests(media());
    found.sort();
    EXPECT_EQ(found, (QStringList{deep, usb}));
    EXPECT_TRUE(findManifests(media("missing")).isEmpty());
}

TEST_F(ManifestTest, ReaderTakesStringKeysAndLeavesTheRestEmpty)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<const char*> fields;                   // manifest version, name, version, description, package
        std::vector<std::vector<const char*>> components;  // type, name, action, destination
    };
    // The cases show the reader's rules. A key is taken only when its name matches in exact case
    // and its value is a string. Unknown keys are ignored. A component that is not an object still
    // gives a record, with every field empty. Text that is not a JSON object, or is longer than 1
    // MiB, leaves every field empty.
    const Case cases[] = {
        {"complete",
         R"({"manifest_version":"1.0","name":"FW host","version":"2.3","description":"d","package":"p.tar.gz",
             "components":[{"type":"file","name":"bin/x","action":"copy","destination":"/usr/local/bin"},
                           {"type":"dir","name":"reboot","action":"action","extra":"y"}]})",
         {"1.0", "FW host", "2.3", "d", "p.tar.gz"},
         {{"file", "bin/x", "copy", "/usr/local/bin"}, {"dir", "reboot", "action", ""}}},
        {"no components",
         R"({"name":"ZRX","version":"1.2","package":"zrx_module_1.2.tar.gz"})",
         {"", "ZRX", "1.2", "", "zrx_module_1.2.tar.gz"},
         {}},
        {"values of other types and keys in another case",
         R"({"name":5,"version":null,"Package":"p","description":{"a":"b"},"components":[7,{"type":true,"name":"n"}]})",
         {"", "", "", "", ""},
         {{"", "", "", ""}, {"", "n", "", ""}}},
        {"components not an array", R"({"version":"3","components":{"type":"file"}})", {"", "", "3", "", ""}, {}},
        {"not JSON", "name: FW", {"", "", "", "", ""}, {}},
        {"top level array", R"([{"name":"FW"}])", {"", "", "", "", ""}, {}},
        {"empty file", "", {"", "", "", "", ""}, {}},
        {"longer than 1 MiB",
         R"({"name":"FW","version":"9","description":")" + std::string(1024 * 1024, 'd') + R"("})",
         {"", "", "", "", ""},
         {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // Each case gets its own folder (m0, m1, …), so packagePath can be checked against that
        // folder.
        const QString path = onMedia("m" + std::to_string(i) + "/Manifest", c.text);
        // Every path gives exactly one record, even when the text cannot be parsed.
        const fwData data(QStringList{path});
        ASSERT_EQ(data.size(), 1u);
        const MANIFEST_DATA& m = *data.at(0);
        EXPECT_EQ((std::vector<QString>{m.manifestVersion, m.name, m.version, m.description, m.package}),
                  (std::vector<QString>(c.fields.begin(), c.fields.end())));
        // packagePath is the Manifest's folder, a slash and the package value; with an empty
        // package it ends in the slash.
        EXPECT_EQ(m.packagePath, QFileInfo(path).absolutePath() + "/" + m.package);
        ASSERT_EQ(m.components.size(), c.components.size());
        for (size_t k = 0; k < c.components.size(); ++k) {
            const MANIFEST_DATA_COMPONENT& got = *m.components[k];
            EXPECT_EQ((std::vector<QString>{got.type, got.name, got.action, got.destination}),
                      (std::vector<QString>(c.components[k].begin(), c.components[k].end())))
                << k;
        }
    }
}

TEST_F(ManifestTest, EveryPathGivesOneRecordInOrder)
{
    const QString first = onMedia("usb/Manifest", R"({"version":"1"})");
    const QString second = onMedia("sd/Manifest", R"({"version":"2"})");
    // A folder passed as a Manifest still gets a record, with empty fields.
    const QString folder = media("usb");  // unreadable as a file
    const QString missing = media("gone/Manifest");
    fwData data;
    EXPECT_EQ(data.size(), 0u);
    // Returns 0 here although two paths cannot be read. Records are appended in the given order,
    // and the second call adds after the first three.
    EXPECT_EQ(data.init_cmd_config({second, folder, missing}), 0);
    EXPECT_EQ(data.init_cmd_config({first}), 0);
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(data.at(0)->version, "2");
    EXPECT_EQ(data.at(1)->version, "");
    EXPECT_EQ(data.at(2)->version, "");
    // A missing Manifest still gets its folder plus "/" as packagePath, because its package value
    // is empty.
    EXPECT_EQ(data.at(2)->packagePath, media("gone") + "/");
    EXPECT_EQ(data.at(3)->version, "1");
    // An index past the end gives nullptr rather than failing.
    EXPECT_EQ(data.at(4), nullptr);
}

TEST_F(ManifestTest, PackagePathStaysOnTheMedium)
{
    onMedia("usb/zrx_module_1.tar.gz");
    onMedia("usb/sub/image.bin");
    onMedia("sd/other.bin");
    ASSERT_TRUE(m_root.writeFile("outside/secret", "s"));
    link(m_root.file("outside/secret"), "usb/off.bin");
    link(m_root.file("outside"), "usb/offdir");
    link("/etc/passwd", "usb/passwd");
    link("../sd/other.bin", "usb/near.bin");
    link(m_root.file("outside/none"), "usb/dangling");
    const QString usb = media("usb");
    // Kept cases expect the literal usb + "/" + package, so "/sub/image.bin" gives a double slash.
    // A missing file is kept, but a dangling link is not. Any ".." step is refused, even one that
    // ends back inside the medium, and so is every link leading off it.
    const struct {
        const char* package;
        bool kept;
    } cases[] = {
        {"zrx_module_1.tar.gz", true},
        {"sub/image.bin", true},
        {"/sub/image.bin", true},  // absolute values still lie in the Manifest's folder
        {"", true},
        {"missing.bin", true},
        {"near.bin", true},  // a link that stays on the medium
        {"../../etc/passwd", false},
        {"sub/../zrx_module_1.tar.gz", false},
        {"..", false},
        {"off.bin", false},
        {"passwd", false},
        {"offdir/secret", false},
        {"offdir/missing", false},
        {"dangling", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        EXPECT_EQ(packagePathFor(usb, c.package, media()), c.kept ? usb + "/" + c.package : QString());
    }
    // A package value with an embedded NUL character is refused.
    EXPECT_EQ(packagePathFor(usb, QString("a") + QChar(0) + "b", media()), QString());
    // Without a media folder nothing is on a medium.
    EXPECT_EQ(packagePathFor(usb, "zrx_module_1.tar.gz", media("none")), QString());

    // The reader keeps the raw package value, but the medium rule leaves packagePath empty.
    const QString manifest = onMedia("usb/Manifest", R"({"name":"ZRX","package":"../../etc/passwd"})");
    const fwData data(QStringList{manifest});
    EXPECT_EQ(data.at(0)->package, "../../etc/passwd");
    EXPECT_EQ(data.at(0)->packagePath, "");
}

TEST(PackageKindTest, FirstOfFwFpgaZrxDecides)
{
    const struct {
        const char* name;
        PackageKind kind;
    } cases[] = {
        {"FW", PackageKind::Firmware},
        {"Host FW 2.0", PackageKind::Firmware},
        {"FPGA FW", PackageKind::Firmware},
        {"FPGA ZRX", PackageKind::Fpga},
        {"ZRX module", PackageKind::ModuleSoftware},
        {"fw fpga zrx", PackageKind::Unknown},
        {"", PackageKind::Unknown},
    };
    // The checks are case-sensitive and run by priority, not by position. "FPGA FW" is Firmware
    // because FW wins over FPGA, FPGA wins over ZRX, and lowercase names match nothing.
    for (const auto& c : cases) EXPECT_EQ(packageKind(c.name), c.kind) << c.name;
}

}  // namespace

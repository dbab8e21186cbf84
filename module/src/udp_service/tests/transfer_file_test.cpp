// The files block transfers fill, driven by the codec's receiver as the service drives them.
#include "transfer_file.h"

#include "maint/maint.h"
#include "testsupport/temp_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace udp_service {
namespace {

namespace maint = kavri::maint;
using kavri::testsupport::TempRoot;

class TransferFileTest : public ::testing::Test {
protected:
    // Feeds one datagram through the receiver into the file, as the service does.
    bool feed(TransferFile& file, const maint::Datagram& d)
    {
        // The same peer {1, 1} is passed for every datagram, and the step the receiver derives is
        // what apply acts on.
        const maint::TransferStep step = m_transfer.receive(d, {1, 1}, maint::Clock::now());
        return file.apply(step, d);
    }
    bool block(TransferFile& file, std::uint16_t number, const std::string& bytes)
    {
        return feed(file, maint::transferDataPacket(maint::Opcode::SoftwareArchive, number,
                                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    bool end(TransferFile& file, std::uint16_t number)
    {
        return feed(file, maint::transferEndPacket(maint::Opcode::SoftwareArchive, number));
    }
    bool restart(TransferFile& file)
    {
        // An init packet for block 0 starts the transfer over.
        return feed(file, maint::transferInitPacket(maint::Opcode::SoftwareArchive, 0));
    }

    TempRoot m_root;
    maint::BlockTransfer m_transfer{
        {maint::Opcode::SoftwareArchive, maint::TransferProfile::ModuleService, 1u << 20, std::chrono::seconds(60)}};
    const std::string m_archive = m_root.file("usr/local/kavri/upgrades/zrx_module_10.10.10.tar.gz");
};

TEST_F(TransferFileTest, AStagedFileTakesItsNameOnlyWhenComplete)
{
    ASSERT_TRUE(m_root.writeFile("usr/local/kavri/upgrades/zrx_module_10.10.10.tar.gz", "the earlier archive"));
    // With staging, blocks go to the name plus ".part" and the archive is replaced only when the
    // end packet arrives.
    TransferFile file(m_archive, true, false);
    ASSERT_TRUE(block(file, 1, "first "));
    ASSERT_TRUE(block(file, 2, "second"));
    EXPECT_EQ(kavri::testsupport::readWholeFile(m_archive + ".part"), "first second");
    // The earlier archive stays readable while the part file grows.
    EXPECT_EQ(kavri::testsupport::readWholeFile(m_archive), "the earlier archive");
    // The end packet carries the number after the last data block.
    ASSERT_TRUE(end(file, 3));
    EXPECT_EQ(kavri::testsupport::readWholeFile(m_archive), "first second");
    EXPECT_FALSE(kavri::testsupport::pathExists(m_archive + ".part"));
}

TEST_F(TransferFileTest, ARestartOrAStrayBlockRemovesThePartAndLeavesTheArchive)
{
    ASSERT_TRUE(m_root.writeFile("usr/local/kavri/upgrades/zrx_module_10.10.10.tar.gz", "kept"));
    TransferFile file(m_archive, true, false);
    ASSERT_TRUE(block(file, 1, "abc"));
    ASSERT_TRUE(restart(file));
    EXPECT_FALSE(kavri::testsupport::pathExists(m_archive + ".part"));
    ASSERT_TRUE(block(file, 1, "new"));
    // Block 3 right after block 1 ends the transfer: apply still returns true and the part file is
    // removed.
    ASSERT_TRUE(block(file, 3, "out of order"));  // ends the transfer
    EXPECT_FALSE(kavri::testsupport::pathExists(m_archive + ".part"));
    // An empty transfer replaces nothing.
    ASSERT_TRUE(end(file, 1));
    EXPECT_FALSE(kavri::testsupport::pathExists(m_archive + ".part"));
    EXPECT_EQ(kavri::testsupport::readWholeFile(m_archive), "kept");

    // A part file left by an earlier run goes with discard().
    ASSERT_TRUE(m_root.writeFile("usr/local/kavri/upgrades/zrx_module_10.10.10.tar.gz.part", "left"));
    // discard removes a part file even when this object never wrote it.
    file.discard();
    EXPECT_FALSE(kavri::testsupport::pathExists(m_archive + ".part"));
}

TEST_F(TransferFileTest, ALinkWhereTheFileGoesIsNeverWrittenThrough)
{
    const std::string victim = m_root.create("etc/victim", "untouched");
    ASSERT_TRUE(m_root.makeFolder("usr/local/kavri/upgrades"));
    ASSERT_EQ(::symlink(victim.c_str(), (m_archive + ".part").c_str()), 0);
    TransferFile file(m_archive, true, false);
    // A symlink at the part path makes the first block fail; the error names the part path and the
    // link's target keeps its content.
    EXPECT_FALSE(block(file, 1, "payload"));
    EXPECT_NE(file.errorText().find(".part"), std::string::npos) << file.errorText();
    EXPECT_EQ(kavri::testsupport::readWholeFile(victim), "untouched");
}

TEST_F(TransferFileTest, APrivateFolderIsMadeClosedAndRefusedWhenOpenOrALink)
{
    const std::string folder = m_root.file("tmp/zrx_udp_service");
    // No staging, but a private folder, made with mode 0700 when the first block arrives.
    TransferFile image(folder + "/fpga_upgrade.img", false, true);
    ASSERT_TRUE(block(image, 1, "image bytes"));
    EXPECT_EQ(kavri::testsupport::modeOf(folder), 0700u);
    ASSERT_TRUE(end(image, 2));
    EXPECT_EQ(kavri::testsupport::readWholeFile(image.path()), "image bytes");

    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    // Once the folder is open to others, ensureFolder refuses it and writing a block fails.
    EXPECT_FALSE(ensureFolder(folder, true));
    EXPECT_FALSE(block(image, 1, "again"));
    ASSERT_TRUE(kavri::testsupport::removeTree(folder));
    const std::string elsewhere = m_root.file("elsewhere");
    ASSERT_TRUE(m_root.makeFolder("elsewhere"));
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    // A symlink to a 0700 folder is refused too, while the upgrades folder passes with the private
    // check off.
    EXPECT_FALSE(ensureFolder(folder, true));
    EXPECT_TRUE(ensureFolder(m_root.file("usr/local/kavri/upgrades"), false));
}

}  // namespace
}  // namespace udp_service

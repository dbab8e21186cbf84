/*
 * Exercises the DAL library's configuration and open path: DAL_ConfigureSystem reads a text file
 * with one line per role naming a back end and key=value parameters, and DAL_Open builds a new
 * device for a role from that. The tests cover the memory back end, the shipped simulation
 * configuration, loading from a plug-in folder, missing roles and back ends, keeping the old
 * configuration on failure, a registered factory's view of the parsed configuration, and an SPI
 * role without a usable port.
 */
#include "regaccess.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kavri::testsupport::TempRoot;

using DevicePtr = std::unique_ptr<DalDevice>;

DevicePtr open(const char* role)
{
    return DevicePtr(DAL_Open(role, 0));
}

uint32_t read(DalDevice& device, uint32_t address)
{
    // The sentinel stays in place if the read is refused.
    uint32_t value = 0xFFFFFFFF;
    EXPECT_EQ(device.regRead(address, value), DAL_OK) << std::hex << address;
    return value;
}

const char* const kMap = "0x10 | RO | 0x001E8869\n0x20 | RW | 0x0\n";

// Writes dal_config.txt into `dir` and configures the library with it.
int configure(const TempRoot& dir, const std::string& text)
{
    return DAL_ConfigureSystem(dir.create("dal_config.txt", text).c_str());
}

TEST(RegAccess, OpensTheMemoryBackEndFoundBesideTheLibrary)
{
    TempRoot dir{false};
    dir.create("map.db", kMap);
    // A role line is the role name followed by key=value pairs.
    ASSERT_EQ(configure(dir, "Master backend=memory db_path=map.db\n"), DAL_OK);

    DevicePtr master = open("Master");
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(read(*master, 0x10), 0x001E8869u) << "db_path is taken from the folder of dal_config.txt";
    EXPECT_EQ(master->regWrite(0x10, 1), DAL_ERR_NOT_SUPPORTED);
    ASSERT_EQ(master->regWrite(0x20, 0x55), DAL_OK);

    // Every open builds a new device that belongs to the caller.
    DevicePtr second = open("Master");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second.get(), master.get());
    // The second device has its own storage, so 0x55 written through the first does not show.
    EXPECT_EQ(read(*second, 0x20), 0u);
    EXPECT_EQ(open("Slave"), nullptr) << "a role without a line has no device";
}

TEST(RegAccess, ShippedSimulationConfigurationGivesAHealthyBoard)
{
    ASSERT_EQ(DAL_ConfigureSystem(KAVRI_SIM_MODULE_DIR "/dal_config.txt"), DAL_OK);
    DevicePtr master = open("Master");
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(read(*master, 0x00010), 0x001E8869u);
    EXPECT_EQ(read(*master, 0x0000C), 0u);
    EXPECT_EQ(read(*master, 0x0C004), 0x3C0u);

    // A write to the clock expander (0x21 on master 1) completes and shows in its view.
    const uint32_t master1 = 0x11000;
    // Control at 0x100, status at 0x104, transmit FIFO at 0x108 and expander views at 0x800 past
    // the master base, as in the I2C simulation tests.
    ASSERT_EQ(master->regWrite(master1 + 0x100, 0x01), DAL_OK);
    EXPECT_EQ(read(*master, master1 + 0x104), 0xC0u);
    // Address 0x21 shifted for a write, then register 1.
    ASSERT_EQ(master->regWrite(master1 + 0x108, 0x21 << 1), DAL_OK);
    ASSERT_EQ(master->regWrite(master1 + 0x108, 1), DAL_OK);
    ASSERT_EQ(master->regWrite(master1 + 0x100, 0x0D), DAL_OK);
    EXPECT_EQ(master->getBit(master1 + 0x104, 2), 1) << "bus busy during the transfer";
    ASSERT_EQ(master->regWrite(master1 + 0x100, 0x01), DAL_OK);
    ASSERT_EQ(master->regWrite(master1 + 0x108, 0x8B), DAL_OK);
    EXPECT_EQ(read(*master, master1 + 0x104), 0xC0u);
    // Bits 8 to 15 of the view hold the value written to register 1.
    EXPECT_EQ((read(*master, master1 + 0x800 + 4 * 0x21) >> 8) & 0xFF, 0x8Bu);
}

TEST(RegAccess, PluginFolderAndCreatePluginFallback)
{
    TempRoot dir{false};
    dir.create("map.db", kMap);
    ASSERT_EQ(mkdir((dir.path() + "/plugins").c_str(), 0755), 0);
    // The memory plug-in is linked under another name inside plugin_dir, which is given relative
    // to the configuration's folder.
    ASSERT_EQ(symlink(KAVRI_MEMORY_PLUGIN, (dir.path() + "/plugins/custom_mem.so").c_str()), 0);
    // "altmem" has no DAL_RegisterAltmemBackend, so the plug-in's DAL_CreatePlugin builds it.
    ASSERT_EQ(configure(dir, "plugin_dir=plugins\n"
                             "Master backend=altmem plugin=custom_mem.so db_path=map.db\n"),
              DAL_OK);
    DevicePtr master = open("Master");
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(read(*master, 0x10), 0x001E8869u);
}

TEST(RegAccess, MissingPluginOrRoleGivesNoDevice)
{
    TempRoot dir{false};
    ASSERT_EQ(configure(dir, "Master backend=nothere\n"
                             "Slave backend=ghost plugin=absent.so\n"),
              DAL_OK);
    EXPECT_EQ(open("Master"), nullptr);
    EXPECT_EQ(open("Slave"), nullptr);
    // Role names are case-sensitive.
    EXPECT_EQ(open("master"), nullptr);
    EXPECT_EQ(DAL_Open(nullptr, 0), nullptr);
}

TEST(RegAccess, FailedConfigurationKeepsThePreviousOne)
{
    TempRoot dir{false};
    dir.create("map.db", kMap);
    ASSERT_EQ(configure(dir, "Master backend=memory db_path=map.db\n"), DAL_OK);

    EXPECT_EQ(DAL_ConfigureSystem(nullptr), DAL_ERR_INVALID_ARG);
    EXPECT_EQ(DAL_ConfigureSystem(""), DAL_ERR_INVALID_ARG);
    EXPECT_NE(DAL_ConfigureSystem((dir.path() + "/absent.txt").c_str()), DAL_OK);
    // A line without backend= gives nothing valid, so the file is refused.
    EXPECT_NE(DAL_ConfigureSystem(dir.create("bad.txt", "# nothing valid\nMaster db_path=x\n").c_str()), DAL_OK);
    EXPECT_NE(DAL_ConfigureSystem(dir.path().c_str()), DAL_OK) << "a folder is not a configuration";

    DevicePtr master = open("Master");
    ASSERT_NE(master, nullptr);
    // The first configuration is still active after all the refused ones.
    EXPECT_EQ(read(*master, 0x10), 0x001E8869u);
}

// A back end that keeps the configuration it was built with.
DalConfig g_seen;
// Answers every call it overrides with DAL_OK, and reads give 0.
class NullDevice : public DalDevice {
public:
    int regWrite(uint32_t, uint32_t) override { return DAL_OK; }
    int regRead(uint32_t, uint32_t& value) override
    {
        value = 0;
        return DAL_OK;
    }
    int blockWrite(uint32_t, const void*, uint32_t) override { return DAL_OK; }
    int blockRead(uint32_t, void*, uint32_t) override { return DAL_OK; }
    int blockReadWrite(uint32_t, void*, const void*, uint32_t) override { return DAL_OK; }
};
DalDevice* probeFactory(const void* cfg)
{
    // Copies the configuration so the test can inspect it after the open.
    g_seen = *static_cast<const DalConfig*>(cfg);
    return new NullDevice;
}

TEST(RegAccess, RegisteredFactoryReceivesTheRoleConfiguration)
{
    EXPECT_EQ(DAL_RegisterBackend(nullptr, probeFactory), DAL_ERR_INVALID_ARG);
    EXPECT_EQ(DAL_RegisterBackend("probe", nullptr), DAL_ERR_INVALID_ARG);
    ASSERT_EQ(DAL_RegisterBackend("probe", probeFactory), DAL_OK);

    TempRoot dir{false};
    ASSERT_EQ(configure(dir, "Slave backend=probe speed_hz=5000000 thread_safe=false "
                             "conn_id=9 host=h1 custom=value\n"),
              DAL_OK);
    DevicePtr slave = open("Slave");
    ASSERT_NE(slave, nullptr);
    // The role comes from the line's leading name; the known keys fill their own fields, and other
    // keys stay readable through getString.
    EXPECT_EQ(g_seen.role, DAL_ROLE_SLAVE);
    EXPECT_EQ(g_seen.speedHz, 5000000u);
    EXPECT_FALSE(g_seen.threadSafe);
    EXPECT_EQ(g_seen.connId, 9u);
    EXPECT_STREQ(g_seen.hostStr, "h1");
    EXPECT_EQ(g_seen.getString("custom", ""), "value");
}

TEST(RegAccess, SpiBackEndWithoutAPortGivesNoDevice)
{
    TempRoot dir;                                     // also KAVRI_ROOT, where the SPI port is looked for
    ASSERT_TRUE(dir.writeFile("dev/spidev0.0", ""));  // a plain file: the spidev requests fail on it
    ASSERT_EQ(configure(dir, "Master backend=spi\n"), DAL_OK);
    // The driver cannot set up the port, so CreateSpiDevice returns no device and the open gives
    // none.
    EXPECT_EQ(open("Master"), nullptr);
}

}  // namespace

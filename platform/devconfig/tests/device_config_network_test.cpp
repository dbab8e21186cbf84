// The network operations run as recorded privileged actions in a simulation build.
#include "DeviceConfig.h"

#include "testsupport/actions_log.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include "sim_env/sim_env.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using kavri::testsupport::readWholeFile;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;

// Each test loads a fixed flash.inf into the shared DeviceConfig and checks the privileged
// commands that were recorded under the temporary root instead of being run.
class DeviceConfigNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(kavri::hardwareBuild());
        ASSERT_TRUE(m_folder.writeFile(
            "flash.inf", "[A]:[10.0.0.5]\n[G]:[10.0.0.1]\n[J]:[10.0.0.53]\n[K]:[0.0.0.0]\n[N]:[255.255.255.0]\n"
                         "[U]:[127.0.7.1]\n[X]:[255.255.255.252]\n"));
        ASSERT_TRUE(m_config->loadConfig(m_folder.path().c_str(), nullptr));
    }

    // The commands recorded so far, without time, process and result.
    std::vector<std::string> actions() const { return kavri::testsupport::recordedCommands(m_folder.path()); }

    TempRoot m_folder;  // also KAVRI_ROOT
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    DeviceConfig* m_config = DeviceConfig::getInstance();
};

const std::string kNetScript = "sudo /usr/local/bin/mx_kavri_network_config.sh";

TEST_F(DeviceConfigNetwork, OperationsAreRecordedWithTheStoredValues)
{
    EXPECT_EQ(m_config->setDhcpOnOff(true), 0);
    EXPECT_EQ(m_config->setDhcpOnOff(false), 0);
    EXPECT_EQ(m_config->setDnsConf(), 0);
    EXPECT_EQ(m_config->setSystemIpaddress(m_config->getValue(KEY_UIP), m_config->getValue(KEY_UMASK)), 0);
    // setHostname returns non-zero when the name is applied, and 0 when the name is refused or its
    // script fails; the other calls return 0 on success.
    EXPECT_NE(m_config->setHostname("kavri-module1"), 0);
    EXPECT_EQ(actions(), (std::vector<std::string>{
                             kNetScript + " dynamic",
                             kNetScript + " static -a 10.0.0.5 -n 255.255.255.0 -g 10.0.0.1",
                             kNetScript + " dns -d 10.0.0.53",
                             kNetScript + " usb -a 127.0.7.1 -n 255.255.255.252",
                             "sudo /usr/local/bin/mx_set_hostname.sh kavri-module1",
                         }));
}

TEST_F(DeviceConfigNetwork, TextsThatAreNoAddressOrNameNeverReachAScript)
{
    // modifyValue stores this text, since the file can hold it; it is refused only when applied,
    // and no script starts.
    ASSERT_TRUE(m_config->modifyValue(KEY_IP, "10.0.0.5; reboot", true));
    EXPECT_NE(m_config->setDhcpOnOff(false), 0);
    ASSERT_TRUE(m_config->modifyValue(KEY_DNS2, "dns.example", true));
    EXPECT_NE(m_config->setDnsConf(), 0);
    // -1 here marks input refused before any script is started.
    EXPECT_EQ(m_config->setSystemIpaddress("127.0.7.1", nullptr), -1);
    EXPECT_EQ(m_config->setSystemIpaddress("127.0.7", "255.0.0.0"), -1);
    for (const char* name : {"", "-lead", "trail-", "two words", "a;b", "x$(id)", "0123456789012345678901234567890"})
        EXPECT_EQ(m_config->setHostname(name), 0) << name;
    EXPECT_EQ(m_config->setHostname(nullptr), 0);
    EXPECT_TRUE(actions().empty());
}

TEST_F(DeviceConfigNetwork, MissingStaticSettingsApplyNothing)
{
    // Rewriting the file after loading removes the gateway; reads follow the file, so static mode
    // lacks it and fails.
    ASSERT_TRUE(m_folder.writeFile("flash.inf", "[A]:[10.0.0.5]\n[N]:[255.255.255.0]\n"));
    EXPECT_NE(m_config->setDhcpOnOff(false), 0);
    // No DNS server stored: the servers are cleared.
    EXPECT_EQ(m_config->setDnsConf(), 0);
    EXPECT_EQ(actions(), (std::vector<std::string>{kNetScript + " dns"}));
}

TEST_F(DeviceConfigNetwork, InjectedFailuresReachTheCaller)
{
    {
        // Only the network script is made to fail, so setHostname, which runs its own script,
        // still succeeds.
        ScopedEnv fail("KAVRI_SIM_FAIL", "script:mx_kavri_network_config.sh");
        EXPECT_NE(m_config->setDhcpOnOff(true), 0);
        EXPECT_NE(m_config->setDnsConf(), 0);
        const int usb = m_config->setSystemIpaddress("127.0.7.1", "255.255.255.252");
        EXPECT_NE(usb, 0);
        EXPECT_NE(usb, -1);  // applying failed, the configuration itself was reachable
        EXPECT_NE(m_config->setHostname("kavri1"), 0);
    }
    {
        ScopedEnv fail("KAVRI_SIM_FAIL", "script:mx_set_hostname.sh");
        EXPECT_EQ(m_config->setHostname("kavri1"), 0);
    }
    // Failed actions are recorded too.
    EXPECT_EQ(actions().size(), 5u);
}

TEST_F(DeviceConfigNetwork, ScriptPutUnderTheRootDecidesTheResult)
{
    // A real script under the root is run instead of recorded. It writes its arguments to
    // script-args and exits with 7, which setSystemIpaddress returns as its result.
    ASSERT_TRUE(m_folder.writeFile("usr/local/bin/mx_kavri_network_config.sh",
                                   "#!/bin/sh\necho \"$@\" > \"" + m_folder.file("script-args") + "\"\nexit 7\n",
                                   0755));
    EXPECT_EQ(m_config->setSystemIpaddress("127.0.7.1", "255.255.255.252"), 7);
    // The script receives only its arguments, without sudo or its own path.
    EXPECT_EQ(readWholeFile(m_folder.file("script-args")), "usb -a 127.0.7.1 -n 255.255.255.252\n");
}

TEST_F(DeviceConfigNetwork, WithoutARootNothingCanBeReached)
{
    // Without KAVRI_ROOT the configuration can't be reached: setSystemIpaddress returns -1 and
    // setDhcpOnOff fails.
    ScopedEnv noRoot("KAVRI_ROOT", nullptr);
    EXPECT_EQ(m_config->setSystemIpaddress("127.0.7.1", "255.255.255.252"), -1);
    EXPECT_NE(m_config->setDhcpOnOff(true), 0);
}

}  // namespace

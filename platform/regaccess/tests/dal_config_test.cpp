/*
 * Tests parseDalConfig on text in string streams, with a reporter that records each rejected line
 * number and its reason. The cases cover typed fields and defaults, path resolution against the
 * configuration folder, every rejection with its message, and how a repeated role line replaces
 * the earlier one.
 */
#include "dal_config_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// badLines and reasons run in parallel, in the order the parser reported them.
struct Parsed {
    regaccess::SystemConfig config;
    std::vector<unsigned> badLines;
    std::vector<std::string> reasons;
};

// dir defaults to "/conf", so every resolved path the tests expect starts with "/conf".
Parsed parse(const std::string& text, const std::string& dir = "/conf")
{
    Parsed parsed;
    std::istringstream in(text);
    parsed.config = regaccess::parseDalConfig(in, dir, [&parsed](unsigned line, const std::string& why) {
        parsed.badLines.push_back(line);
        parsed.reasons.push_back(why);
    });
    return parsed;
}

TEST(DalConfigFile, RoleLineFillsTheConfigurationRecord)
{
    // The Master line has no plugin key, so its plug-in name comes from the back end
    // ("regs_backend_memory.so"). Its trailing "# sim" is dropped as a comment, and speedHz and
    // threadSafe keep their defaults of 0 and true.
    const Parsed p =
        parse("# register access\n"
              "\n"
              "Master backend=memory db_path=memory_map.db i2c_expanders=0x10000/0x20  # sim\n"
              "Slave backend=spi speed_hz=3000000 thread_safe=0 conn_id=7 host=module-1 plugin=my_spi.so\n");
    EXPECT_TRUE(p.badLines.empty());
    ASSERT_EQ(p.config.roles.size(), 2u);

    const regaccess::RoleConfig& master = p.config.roles.at("Master");
    EXPECT_EQ(master.backend, "memory");
    EXPECT_EQ(master.plugin, "regs_backend_memory.so");
    EXPECT_EQ(master.config.role, DAL_ROLE_MASTER);
    EXPECT_EQ(master.config.speedHz, 0u);
    EXPECT_TRUE(master.config.threadSafe);
    // The relative "memory_map.db" is joined to the folder "/conf".
    EXPECT_EQ(master.config.getString("db_path", ""), "/conf/memory_map.db");
    EXPECT_EQ(master.config.getString("i2c_expanders", ""), "0x10000/0x20");
    EXPECT_EQ(master.config.getString("absent", "fallback"), "fallback");

    const regaccess::RoleConfig& slave = p.config.roles.at("Slave");
    EXPECT_EQ(slave.config.role, DAL_ROLE_SLAVE);
    EXPECT_EQ(slave.plugin, "my_spi.so");
    EXPECT_EQ(slave.config.speedHz, 3000000u);
    EXPECT_FALSE(slave.config.threadSafe);
    EXPECT_EQ(slave.config.connId, 7u);
    EXPECT_STREQ(slave.config.hostStr, "module-1");
    EXPECT_EQ(slave.config.getInt("conn_id", -1), 7);
}

TEST(DalConfigFile, PathsAreTakenFromTheConfigurationFolder)
{
    // plugin_dir, db_path, other_path and a plugin holding '/' are resolved against "/conf". An
    // absolute db_path stays as it is, and name=x/y stays raw. The quoted db_path keeps its space
    // and loses its quotes.
    const Parsed p = parse("plugin_dir=plugins\n"
                           "Master backend=memory db_path=/abs/map.db plugin=sub/mem.so other_path=x/y name=x/y\n"
                           "Slave backend=x db_path=\"with space/map.db\"\n");
    EXPECT_TRUE(p.badLines.empty());
    EXPECT_EQ(p.config.pluginDir, "/conf/plugins");
    const DalConfig& master = p.config.roles.at("Master").config;
    EXPECT_EQ(master.getString("db_path", ""), "/abs/map.db");
    EXPECT_EQ(p.config.roles.at("Master").plugin, "/conf/sub/mem.so");
    EXPECT_EQ(master.getString("other_path", ""), "/conf/x/y");
    EXPECT_EQ(master.getString("name", ""), "x/y") << "only paths are resolved";
    EXPECT_EQ(p.config.roles.at("Slave").config.getString("db_path", ""), "/conf/with space/map.db");
}

TEST(DalConfigFile, MalformedLinesAreReportedAndSkipped)
{
    // Each bad line is the second line after a valid Slave line. This checks that line numbers
    // count from 1 and that a rejected line drops only itself. Notable values: 4294967296 is 2^32,
    // one past the uint32 range; the host text is 33 characters, over the 31 allowed.
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"Master db_path=x", "no backend"},
        {"Master backend=", "no backend"},
        {"Master backend=memory speed_hz=fast", "speed_hz"},
        {"Master backend=memory speed_hz=4294967296", "speed_hz"},
        {"Master backend=memory speed_hz=-1", "speed_hz"},
        {"Master backend=memory thread_safe=maybe", "thread_safe"},
        {"Master backend=memory conn_id=x", "conn_id"},
        {"Master backend=memory host=abcdefghijklmnopqrstuvwxyz0123456", "longer than 31"},
        {"Master backend=memory backend=spi", "twice"},
        {"Master backend=memory stray", "not key=value"},
        {"Master backend=memory =x", "not key=value"},
        {"Master backend=../evil", "'/'"},
        {"Primary backend=memory", "neither a role"},
        {"plugin_dir=", "empty"},
        {"Master backend=\"memory", "unterminated quote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Parsed p = parse(std::string("Slave backend=spi\n") + c.line + "\n");
        ASSERT_EQ(p.badLines, std::vector<unsigned>{2});
        EXPECT_NE(p.reasons[0].find(c.reason), std::string::npos) << p.reasons[0];
        EXPECT_EQ(p.config.roles.count("Master"), 0u);
        EXPECT_EQ(p.config.roles.count("Slave"), 1u);
    }
}

TEST(DalConfigFile, LaterRoleLineReplacesTheEarlierOne)
{
    // The second Master line replaces the whole record, so db_path from the first line is not
    // carried over.
    const Parsed p = parse("Master backend=memory db_path=a.db\nMaster backend=spi\n");
    ASSERT_EQ(p.config.roles.size(), 1u);
    EXPECT_EQ(p.config.roles.at("Master").backend, "spi");
    EXPECT_EQ(p.config.roles.at("Master").config.params.count("db_path"), 0u);
}

}  // namespace

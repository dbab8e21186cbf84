// Scpi_Kavrix in a process without a settings store: no parser can be set up, and the
// host service's entry points give their answers for that case. (Its own program: the
// instance lives as long as the process.)
#include <gtest/gtest.h>

#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

namespace {

TEST(ScpiKavrixWithoutSettings, EntryPointsAnswerWithoutAParser)
{
    kavri::testsupport::TempRoot root;
    kavri::testsupport::ScopedEnv subnet("KAVRI_MODULE_SUBNET", "127.42");
    ASSERT_EQ(OrvakElec::Kavri::CPersistentData::GetInstance(), nullptr);
    Scpi_Kavrix* kavrix = Scpi_Kavrix::getInstance();
    ASSERT_NE(kavrix, nullptr);
    EXPECT_EQ(Scpi_Kavrix::getInstance(), kavrix);
    EXPECT_EQ(kavrix->p_scpi_parser, nullptr);
    EXPECT_TRUE(root.loggedLine("Scpi_Kavrix :: getInstance"));
    EXPECT_TRUE(root.loggedLine("ScpiParser::init_new_scpi: no device settings store"));

    EXPECT_EQ(kavrix->setCallerSocket(5, 1), -1);
    EXPECT_TRUE(root.loggedLine("setCallerSocket: cannot get SCPI"));
    char text[] = "*IDN?\n";
    EXPECT_EQ(kavrix->sendScpiToNewParser(text, 6), 0);
    EXPECT_FALSE(kavrix->isExternalCommand());
    kavrix->connection_abort(5);
    int device = 0;
    kavrix->setDevicePtr(&device);
    EXPECT_EQ(kavrix->getDevicePtr(), &device);

    EXPECT_EQ(kavrix->moduleAddress(1), "127.42.7.1");
    EXPECT_EQ(kavrix->moduleAddress(4), "127.42.10.1");
    EXPECT_EQ(kavrix->modulePort(1), 6001u);
    EXPECT_EQ(kavrix->modulePort(4), 6004u);
    EXPECT_EQ(kavrix->getTrigSourceCouple(), 0);
}

}  // namespace

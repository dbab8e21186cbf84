// The host's command table: every row sits at its place with its kind (forwarded to the
// selected module, local handler or parser built-in) and its element tag, and the parser
// reaches each row by the short and the long form of its header, through the real matching.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "instrument_sdk/ScpiFrontEnd.h"
#include "instrument_sdk/ScpiHandlers.h"
#include "instrument_sdk/ScpiParser.h"
#include "support/front_end_client.h"
#include "testsupport/temp_root.h"

namespace {

using OrvakElec::Kavri::ScpiFrontEnd;
using sdk_test::FrontEndClient;

// The test's own label for how a row is served. In kRows every Forwarded row uses
// KavriX_cmdBypass, every BuiltIn row uses a SCPI_ library callback, and Local rows use their own
// handlers.
enum Kind {
    Forwarded,
    Local,
    BuiltIn
};

// index is the row's position in scpi_commands. pattern, callback and tag must equal that entry's
// fields, with -1 where a row carries no tag.
struct Row {
    int index;
    const char* pattern;
    Kind kind;
    scpi_command_callback_t callback;
    int32_t tag;
};

// Rows are listed in table order, so each index equals its array position, 0 to 201. Setting and
// query rows usually share a tag but may differ in kind, for example rows 6 and 7.
const Row kRows[] = {
    {0, ":INSTrument[:SELect]", Local, KavriX_setChannel, -1},
    {1, ":INSTrument[:SELect]?", Local, KavriX_getChannel, -1},
    {2, ":INITiate:CONTinuous[:STATe]", Forwarded, KavriX_cmdBypass, 4},
    {3, ":INITiate:CONTinuous[:STATe]?", Forwarded, KavriX_cmdBypass, 4},
    {4, ":INITiate:GATE[:STATe]", Forwarded, KavriX_cmdBypass, -1},
    {5, ":INITiate:GATE[:STATe]?", Forwarded, KavriX_cmdBypass, -1},
    {6, ":TRIGger:SOURce", Local, KavriX_setTriggerSource, 5},
    {7, ":TRIGger:SOURce?", Forwarded, KavriX_cmdBypass, 5},
    {8, ":TRIGger:COUPle", Local, KavriX_setTriggerCoupling, -1},
    {9, ":TRIGger:COUPle?", Local, KavriX_getTriggerCoupling, -1},
    {10, ":TRIGger:EDGe", Forwarded, KavriX_cmdBypass, 6},
    {11, ":TRIGger:EDGe?", Forwarded, KavriX_cmdBypass, 6},
    {12, ":TRIGger:ADVance", Forwarded, KavriX_cmdBypass, 7},
    {13, ":TRIGger:ADVance?", Forwarded, KavriX_cmdBypass, 7},
    {14, ":TRIGger:COUNt", Forwarded, KavriX_cmdBypass, 8},
    {15, ":TRIGger:COUNt?", Forwarded, KavriX_cmdBypass, 8},
    {16, ":TRIGger:DELay", Forwarded, KavriX_cmdBypass, 11},
    {17, ":TRIGger:DELay?", Forwarded, KavriX_cmdBypass, 11},
    {18, ":TRIGger:TIMer:TIME", Forwarded, KavriX_cmdBypass, 15},
    {19, ":TRIGger:TIMer:TIME?", Forwarded, KavriX_cmdBypass, 15},
    {20, ":OUTPut[:STATe]", Local, KavriX_setOutputOnOff, 19},
    {21, ":OUTPut[:STATe]?", Local, KavriX_getOutputOnOff, 19},
    {22, "[:SOURce]:FREQuency", Forwarded, KavriX_cmdBypass, 20},
    {23, "[:SOURce]:FREQuency?", Forwarded, KavriX_cmdBypass, 20},
    {24, "[:SOURce]:POWer", Forwarded, KavriX_cmdBypass, 24},
    {25, "[:SOURce]:POWer?", Forwarded, KavriX_cmdBypass, 24},
    {26, "[:SOURce]:PHASe", Forwarded, KavriX_cmdBypass, 28},
    {27, "[:SOURce]:PHASe?", Forwarded, KavriX_cmdBypass, 28},
    {28, "[:SOURce]:ROSCillator:SOURce?", Forwarded, KavriX_cmdBypass, 32},
    {29, "[:SOURce]:ROSCillator:OUTP:FREQuency", Forwarded, KavriX_cmdBypass, 33},
    {30, "[:SOURce]:ROSCillator:OUTP:FREQuency?", Forwarded, KavriX_cmdBypass, 33},
    {31, "[:SOURce]:LIST[:STATe]", Forwarded, KavriX_cmdBypass, 34},
    {32, "[:SOURce]:LIST[:STATe]?", Forwarded, KavriX_cmdBypass, 34},
    {33, "[:SOURce]:LIST:STARt", Forwarded, KavriX_cmdBypass, -1},
    {34, "[:SOURce]:LIST:STARt?", Forwarded, KavriX_cmdBypass, -1},
    {35, "[:SOURce]:LIST:DATA", Forwarded, KavriX_cmdBypass, -1},
    {36, "[:SOURce]:LIST:DEFine", Forwarded, KavriX_cmdBypass, 35},
    {37, "[:SOURce]:LIST:DEFine?", Forwarded, KavriX_cmdBypass, 35},
    {38, "[:SOURce]:LIST:DIRection", Forwarded, KavriX_cmdBypass, -1},
    {39, "[:SOURce]:LIST:DIRection?", Forwarded, KavriX_cmdBypass, -1},
    {40, "[:SOURce]:LIST:REVerse", Forwarded, KavriX_cmdBypass, -1},
    {41, "[:SOURce]:LIST:DELete[:NAME]", Forwarded, KavriX_cmdBypass, -1},
    {42, "[:SOURce]:LIST:DELete:ALL", Forwarded, KavriX_cmdBypass, -1},
    {43, "[:SOURce]:AM[:STATe]", Forwarded, KavriX_cmdBypass, 56},
    {44, "[:SOURce]:AM[:STATe]?", Forwarded, KavriX_cmdBypass, 56},
    {45, "[:SOURce]:AM:SOURce", Local, KavriX_setAMTriggerSource, 57},
    {46, "[:SOURce]:AM:SOURce?", Forwarded, KavriX_cmdBypass, 57},
    {47, "[:SOURce]:AM:INTernal:FREQuency", Forwarded, KavriX_cmdBypass, 58},
    {48, "[:SOURce]:AM:INTernal:FREQuency?", Forwarded, KavriX_cmdBypass, 58},
    {49, "[:SOURce]:AM:DEPTh", Forwarded, KavriX_cmdBypass, 61},
    {50, "[:SOURce]:AM:DEPTh?", Forwarded, KavriX_cmdBypass, 61},
    {51, "[:SOURce]:FM[:STATe]", Forwarded, KavriX_cmdBypass, 64},
    {52, "[:SOURce]:FM[:STATe]?", Forwarded, KavriX_cmdBypass, 64},
    {53, "[:SOURce]:FM:SOURce", Local, KavriX_setFMTriggerSource, 65},
    {54, "[:SOURce]:FM:SOURce?", Forwarded, KavriX_cmdBypass, 65},
    {55, "[:SOURce]:FM:INTernal:FREQuency", Forwarded, KavriX_cmdBypass, 66},
    {56, "[:SOURce]:FM:INTernal:FREQuency?", Forwarded, KavriX_cmdBypass, 66},
    {57, "[:SOURce]:FM:DEViation", Forwarded, KavriX_cmdBypass, 69},
    {58, "[:SOURce]:FM:DEViation?", Forwarded, KavriX_cmdBypass, 69},
    {59, "[:SOURce]:PM[:STATe]", Forwarded, KavriX_cmdBypass, 72},
    {60, "[:SOURce]:PM[:STATe]?", Forwarded, KavriX_cmdBypass, 72},
    {61, "[:SOURce]:PM:INTernal:FREQuency", Forwarded, KavriX_cmdBypass, 74},
    {62, "[:SOURce]:PM:INTernal:FREQuency?", Forwarded, KavriX_cmdBypass, 74},
    {63, "[:SOURce]:PM:DEViation", Forwarded, KavriX_cmdBypass, 77},
    {64, "[:SOURce]:PM:DEViation?", Forwarded, KavriX_cmdBypass, 77},
    {65, "[:SOURce]:PULSe[:STATe]", Forwarded, KavriX_cmdBypass, 80},
    {66, "[:SOURce]:PULSe[:STATe]?", Forwarded, KavriX_cmdBypass, 80},
    {67, "[:SOURce]:PULSe:SOURce", Forwarded, KavriX_cmdBypass, 81},
    {68, "[:SOURce]:PULSe:SOURce?", Forwarded, KavriX_cmdBypass, 81},
    {69, "[:SOURce]:PULSe:FREQuency", Forwarded, KavriX_cmdBypass, 82},
    {70, "[:SOURce]:PULSe:FREQuency?", Forwarded, KavriX_cmdBypass, 82},
    {71, "[:SOURce]:PULSe:WIDTh", Forwarded, KavriX_cmdBypass, 85},
    {72, "[:SOURce]:PULSe:WIDTh?", Forwarded, KavriX_cmdBypass, 85},
    {73, "[:SOURce]:PATTern[:STATe]", Forwarded, KavriX_cmdBypass, 36},
    {74, "[:SOURce]:PATTern[:STATe]?", Forwarded, KavriX_cmdBypass, 36},
    {75, "[:SOURce]:PATTern:DATA", Forwarded, KavriX_cmdBypass, -1},
    {76, "[:SOURce]:PATTern:DEFine", Forwarded, KavriX_cmdBypass, 37},
    {77, "[:SOURce]:PATTern:DEFine?", Forwarded, KavriX_cmdBypass, 37},
    {78, "[:SOURce]:PATTern:DELete[:NAME]", Forwarded, KavriX_cmdBypass, -1},
    {79, "[:SOURce]:PATTern:DELete:ALL", Forwarded, KavriX_cmdBypass, -1},
    {80, "[:SOURce]:FRSWeep[:STATe]", Forwarded, KavriX_cmdBypass, 88},
    {81, "[:SOURce]:FRSWeep[:STATe]?", Forwarded, KavriX_cmdBypass, 88},
    {82, "[:SOURce]:FRSWeep:STARt", Forwarded, KavriX_cmdBypass, 89},
    {83, "[:SOURce]:FRSWeep:STARt?", Forwarded, KavriX_cmdBypass, 89},
    {84, "[:SOURce]:FRSWeep:STEPs", Forwarded, KavriX_cmdBypass, 95},
    {85, "[:SOURce]:FRSWeep:STEPs?", Forwarded, KavriX_cmdBypass, 95},
    {86, "[:SOURce]:FRSWeep:STOP", Forwarded, KavriX_cmdBypass, 92},
    {87, "[:SOURce]:FRSWeep:STOP?", Forwarded, KavriX_cmdBypass, 92},
    {88, "[:SOURce]:FRSWeep:TIME", Forwarded, KavriX_cmdBypass, 98},
    {89, "[:SOURce]:FRSWeep:TIME?", Forwarded, KavriX_cmdBypass, 98},
    {90, "[:SOURce]:FRSWeep:DIRection", Forwarded, KavriX_cmdBypass, 101},
    {91, "[:SOURce]:FRSWeep:DIRection?", Forwarded, KavriX_cmdBypass, 101},
    {92, "[:SOURce]:PRSWeep[:STATe]", Forwarded, KavriX_cmdBypass, 102},
    {93, "[:SOURce]:PRSWeep[:STATe]?", Forwarded, KavriX_cmdBypass, 102},
    {94, "[:SOURce]:PRSWeep:STARt", Forwarded, KavriX_cmdBypass, 103},
    {95, "[:SOURce]:PRSWeep:STARt?", Forwarded, KavriX_cmdBypass, 103},
    {96, "[:SOURce]:PRSWeep:STEPs", Forwarded, KavriX_cmdBypass, 109},
    {97, "[:SOURce]:PRSWeep:STEPs?", Forwarded, KavriX_cmdBypass, 109},
    {98, "[:SOURce]:PRSWeep:STOP", Forwarded, KavriX_cmdBypass, 106},
    {99, "[:SOURce]:PRSWeep:STOP?", Forwarded, KavriX_cmdBypass, 106},
    {100, "[:SOURce]:PRSWeep:TIME", Forwarded, KavriX_cmdBypass, 112},
    {101, "[:SOURce]:PRSWeep:TIME?", Forwarded, KavriX_cmdBypass, 112},
    {102, "[:SOURce]:PRSWeep:DIRection", Forwarded, KavriX_cmdBypass, 115},
    {103, "[:SOURce]:PRSWeep:DIRection?", Forwarded, KavriX_cmdBypass, 115},
    {104, "[:SOURce]:CORRection:FLATness[:STATe]", Forwarded, KavriX_cmdBypass, -1},
    {105, "[:SOURce]:CORRection:FLATness[:STATe]?", Forwarded, KavriX_cmdBypass, -1},
    {106, "[:SOURce]:CORRection:FLATness:PAIR", Forwarded, KavriX_cmdBypass, -1},
    {107, "[:SOURce]:CORRection:FLATness:PAIR?", Forwarded, KavriX_cmdBypass, -1},
    {108, "[:SOURce]:CORRection:FLATness:POINts", Forwarded, KavriX_cmdBypass, -1},
    {109, "[:SOURce]:CORRection:FLATness:POINts?", Forwarded, KavriX_cmdBypass, -1},
    {110, "[:SOURce]:CORRection:FLATness:DATA", Forwarded, KavriX_cmdBypass, -1},
    {111, "[:SOURce]:CORRection:FLATness:PRESet", Forwarded, KavriX_cmdBypass, -1},
    {112, "[:SOURce]:CORRection:FLATness:MODE", Forwarded, KavriX_cmdBypass, -1},
    {113, ":SYSTem:UPDate:SOFTware", Local, KavriX_softwareUpdate, -1},
    {114, ":SYSTem:UPDate:FPGA", Local, KavriX_fpgaUpdate, -1},
    {115, ":SYSTem:CLOCk", Forwarded, KavriX_cmdBypass, -1},
    {116, ":SYSTem:SETup:TARGet", Forwarded, KavriX_cmdBypass, -1},
    {117, ":SYSTem:SETup:TARGet?", Forwarded, KavriX_cmdBypass, -1},
    {118, ":SYSTem:SETup:STORe", Local, KavriX_DBStore, -1},
    {119, ":SYSTem:SETup:CLEar", Local, KavriX_DBClear, -1},
    {120, ":SYSTem:SETup:RECall", Local, KavriX_DBRecall, -1},
    {121, ":SYSTem:FILE:CATalog:LIST?", Forwarded, KavriX_cmdBypass, -1},
    {122, ":SYSTem:FILE:CATalog:PATTern?", Forwarded, KavriX_cmdBypass, -1},
    {123, ":SYSTem:FILE:CATalog:UCORrection?", Forwarded, KavriX_cmdBypass, -1},
    {124, ":SYSTem:FILE:STORe:LIST", Forwarded, KavriX_cmdBypass, -1},
    {125, ":SYSTem:FILE:STORe:PATTern", Forwarded, KavriX_cmdBypass, -1},
    {126, ":SYSTem:FILE:STORe:UCORrection", Forwarded, KavriX_cmdBypass, -1},
    {127, ":SYSTem:FILE:LOAD:LIST", Forwarded, KavriX_cmdBypass, -1},
    {128, ":SYSTem:FILE:LOAD:PATTern", Forwarded, KavriX_cmdBypass, -1},
    {129, ":SYSTem:FILE:LOAD:UCORrection", Forwarded, KavriX_cmdBypass, -1},
    {130, ":SYSTem:FILE:SIZE?", Forwarded, KavriX_cmdBypass, -1},
    {131, ":SYSTem:FILE:DELete:FILE", Forwarded, KavriX_cmdBypass, -1},
    {132, ":SYSTem:FILE:DELete:LIST", Forwarded, KavriX_cmdBypass, -1},
    {133, ":SYSTem:FILE:DELete:PATTern", Forwarded, KavriX_cmdBypass, -1},
    {134, ":SYSTem:FILE:DELete:UCORrection", Forwarded, KavriX_cmdBypass, -1},
    {135, ":SYSTem:FILE:DELete:ALL", Forwarded, KavriX_cmdBypass, -1},
    {136, ":SYSTem:POWerup:SETup", Local, KavriX_setPowerupDB, -1},
    {137, ":SYSTem:POWerup:SETup?", Local, KavriX_getPowerupDB, -1},
    {138, ":SYSTem:EMULator:MODel", Forwarded, KavriX_cmdBypass, -1},
    {139, ":SYSTem:EMULator:MODel?", Forwarded, KavriX_cmdBypass, -1},
    {140, ":SYSTem:TEMPerature?", Forwarded, KavriX_cmdBypass, 119},
    {141, ":SYSTem:INFormation:CALibration?", Forwarded, KavriX_cmdBypass, 122},
    {142, ":SYSTem:INFormation:MODel?", Local, KavriX_getModel, 116},
    {143, ":SYSTem:INFormation:SERial?", Local, KavriX_getSerial, 117},
    {144, ":SYSTem:INFormation:HARDware?", Local, KavriX_getHardwareVersion, 125},
    {145, ":SYSTem:INFormation:FPGA?", Local, KavriX_getFPGAVersion, 127},
    {146, ":SYSTem:INFormation:FIRMware?", Local, KavriX_getFirmware, 126},
    {147, ":SYSTem:INFormation:SCPIrevision?", Forwarded, KavriX_cmdBypass, 128},
    {148, ":SYSTem:COMMunicate:LAN:DHCP", Local, KavriX_setDHCP, 137},
    {149, ":SYSTem:COMMunicate:LAN:DHCP?", Local, KavriX_getDHCP, 137},
    {150, ":SYSTem:COMMunicate:LAN:IPADdress", Local, KavriX_setIpAddress, 130},
    {151, ":SYSTem:COMMunicate:LAN:IPADdress?", Local, KavriX_getIpAddress, 130},
    {152, ":SYSTem:COMMunicate:LAN:MASK", Local, KavriX_setNetworkMask, 131},
    {153, ":SYSTem:COMMunicate:LAN:MASK?", Local, KavriX_getNetworkMask, 131},
    {154, ":SYSTem:COMMunicate:LAN:GATeway", Local, Kavri_setDefaultGateway, 132},
    {155, ":SYSTem:COMMunicate:LAN:GATeway?", Local, Kavri_getDefaultGateway, 132},
    {156, ":SYSTem:COMMunicate:LAN:HOSTname", Local, KavriX_setHostname, 139},
    {157, ":SYSTem:COMMunicate:LAN:HOSTname?", Local, KavriX_getHostname, 139},
    {158, ":SYSTem:COMMunicate:LAN:DNS", Local, KavriX_setNetworkDNS, -1},
    {159, ":SYSTem:COMMunicate:LAN:DNS?", Local, KavriX_getNetworkDNS, -1},
    {160, ":SYSTem:COMMunicate:LAN:PORT", Local, KavriX_setPortNumber, 133},
    {161, ":SYSTem:COMMunicate:LAN:PORT?", Local, KavriX_getPortNumber, 133},
    {162, ":SYSTem:BATtery?", Local, KavriX_getBatteryChargeLevel, 120},
    {163, ":SYSTem:FAN:MODE", Local, KavriX_setFanMode, -1},
    {164, ":SYSTem:FAN:MODE?", Local, KavriX_getFanMode, -1},
    {165, "*CLS", Forwarded, KavriX_cmdBypass, -1},
    {166, "*ESE", Forwarded, KavriX_cmdBypass, -1},
    {167, "*ESE?", Forwarded, KavriX_cmdBypass, -1},
    {168, "*ESR?", Forwarded, KavriX_cmdBypass, -1},
    {169, "*IDN?", BuiltIn, SCPI_CoreIdnQ, -1},
    {170, "*OPC?", Forwarded, KavriX_cmdBypass, -1},
    {171, "*SRE", Forwarded, KavriX_cmdBypass, -1},
    {172, "*SRE?", Forwarded, KavriX_cmdBypass, -1},
    {173, "*STB?", Forwarded, KavriX_cmdBypass, -1},
    {174, "*WAI", Forwarded, KavriX_cmdBypass, -1},
    {175, "*TRG", Forwarded, KavriX_cmdBypass, -1},
    {176, "*RST", Local, KavriX_Reset, -1},
    {177, "*OPT?", Local, KavriX_getOptions, 123},
    {178, ":SYSTem:LOG[:STATe]", Forwarded, KavriX_cmdBypass, -1},
    {179, "*TST?", Local, KavriX_bitRPResults, -1},
    {180, "*TST", Local, KavriX_runRPIbit, -1},
    {181, ":SYSTem:ERRor[:NEXT]?", Forwarded, KavriX_cmdBypass, -1},
    {182, ":SYSTem:ERRor:COUNt?", Forwarded, KavriX_cmdBypass, -1},
    {183, ":SYSTem:VERSion?", BuiltIn, SCPI_SystemVersionQ, -1},
    {184, ":SYSTem:MODule:TEST?", Local, KavriX_getModuleBitResult, -1},
    {185, "[:INTernal]:INFormation:DEVice:ARCHitecture?", Local, KavriX_getDeviceArch, -1},
    {186, "[:INTernal]:INFormation:DEVice:OPTions?", Local, KavriX_getDeviceOptTable, -1},
    {187, "[:INTernal]:MODulation:ENABle:MASK", Local, KavriX_setModulCfg, 3},
    {188, "[:INTernal]:OUTPut:RESTore:MODE", Local, KavriX_setPwrOnResore, -1},
    {189, "[:INTernal]:OUTPut:RESTore:MODE?", Local, KavriX_getPwrOnResore, -1},
    {190, "[:INTernal]:INFormation:SLAVe?", Local, KavriX_getSlave, -1},
    {191, "[:INTernal]:INFormation:RFRevision?", Forwarded, KavriX_cmdBypass, -1},
    {192, "[:INTernal]:INFormation:DIGital?", Forwarded, KavriX_cmdBypass, -1},
    {193, "[:INTernal]:GUI:UPDate:SOFTware", Local, KavriX_internalSWUpdate, -1},
    {194, ":STATus:QUEStionable[:EVENt]?", BuiltIn, SCPI_StatusQuestionableEventQ, -1},
    {195, ":STATus:QUEStionable:ENABle", BuiltIn, SCPI_StatusQuestionableEnable, -1},
    {196, ":STATus:QUEStionable:ENABle?", BuiltIn, SCPI_StatusQuestionableEnableQ, -1},
    {197, ":STATus:OPERation[:EVENt]?", BuiltIn, SCPI_StatusOperationEventQ, -1},
    {198, ":STATus:OPERation:CONDition?", BuiltIn, SCPI_StatusOperationConditionQ, -1},
    {199, ":STATus:OPERation:ENABle", BuiltIn, SCPI_StatusOperationEnable, -1},
    {200, ":STATus:OPERation:ENABle?", BuiltIn, SCPI_StatusOperationEnableQ, -1},
    {201, ":STATus:PRESet", BuiltIn, SCPI_StatusPreset, -1},
};

// Also the position of the list-end entry in scpi_commands.
constexpr size_t kCommands = sizeof kRows / sizeof kRows[0];

TEST(ScpiCommandTable, EveryRowHasItsPlaceKindAndTag)
{
    // Pins the expected list length so a dropped or added row fails here before the per-row
    // checks.
    ASSERT_EQ(kCommands, 202u);
    size_t forwarded = 0;
    for (const Row& row : kRows) {
        const scpi_command_t& entry = scpi_commands[row.index];
        // The pattern is checked for null first because EXPECT_STREQ on a short table would
        // otherwise compare against the list end.
        ASSERT_NE(entry.pattern, nullptr) << row.index;
        EXPECT_STREQ(entry.pattern, row.pattern) << row.index;
        // Compares function pointers, so a row wired to the wrong handler fails even when its
        // pattern is right.
        EXPECT_EQ(entry.callback, row.callback) << row.pattern;
        EXPECT_EQ(entry.tag, row.tag) << row.pattern;
        if (row.kind == Forwarded) ++forwarded;
        if (row.kind == BuiltIn) {
            EXPECT_EQ(row.tag, -1) << row.pattern;
        }
    }
    // 142 forwarded rows leave 60 served on the host: 50 local and 10 built-in.
    EXPECT_EQ(forwarded, 142u);
    // The entry just past the last row must be all-empty: null pattern, null callback and tag 0.
    const scpi_command_t& end = scpi_commands[kCommands];
    EXPECT_EQ(end.pattern, nullptr);
    EXPECT_EQ(end.callback, nullptr);
    EXPECT_EQ(end.tag, 0);
}

// Header forms of a pattern: optional parts left out, each keyword cut to its capitals; and
// the whole pattern with every optional part written out.
std::string shortForm(const std::string& pattern)
{
    // The pattern is walked once. Characters inside brackets are dropped along with the brackets,
    // and outside them lowercase letters are dropped, so ":INSTrument[:SELect]?" gives ":INST?"
    // and "[:SOURce]:FREQuency" gives ":FREQ".
    std::string header;
    bool optional = false;
    for (char c : pattern) {
        if (c == '[') optional = true;
        if (c == ']') {
            optional = false;
            continue;
        }
        if (optional) continue;
        // Colons, '?', '*' and capitals are kept, so "*IDN?" stays unchanged.
        if (!std::islower(static_cast<unsigned char>(c))) header += c;
    }
    return header;
}

std::string longForm(const std::string& pattern)
{
    std::string header;
    // Only the brackets are removed, so "[:SOURce]:FREQuency" gives ":SOURce:FREQuency" in its
    // mixed case.
    for (char c : pattern)
        if (c != '[' && c != ']') header += c;
    return header;
}

// Runs each header through a copy of the table whose callbacks only report which row ran.
class Routing : public ::testing::Test {
protected:
    // Stores the tag of the entry that ran, which in the copied table is its row index.
    static scpi_result_t report(scpi_t* context)
    {
        s_ran = SCPI_CmdTag(context);
        // Consumes any parameter, so a setting sent with one, such as ":TRIG:SOUR BUS", is not
        // left with unread input.
        SCPI_ParamSkipAll(context);
        return SCPI_RES_OK;
    }

    void SetUp() override
    {
        // Each copied entry keeps the real pattern but gets report as its callback and its own
        // index as its tag, so s_ran identifies the row.
        for (size_t i = 0; i < kCommands; ++i)
            m_table.push_back({scpi_commands[i].pattern, &Routing::report, static_cast<int32_t>(i)});
        // The copy needs the list-end entry so the parser stops after the last row.
        m_table.push_back(SCPI_CMD_LIST_END);
        // The identity fields are placeholders; these tests never query them.
        m_frontEnd = std::make_unique<ScpiFrontEnd>(m_table.data(), ScpiFrontEnd::Identity{"M", "D", "S", "F"});
        ASSERT_TRUE(m_client.open(*m_frontEnd));
    }

    // The row that answered the header, or -1.
    int routed(const std::string& header, const std::string& parameter = "")
    {
        // Reset before each message so a header that reaches no callback reads back as -1.
        s_ran = -1;
        // A parameter is separated from the header by a space, and every message ends with a
        // newline.
        const std::string message = parameter.empty() ? header + "\n" : header + " " + parameter + "\n";
        m_client.ask(message);
        return s_ran;
    }

    // Static because report is a plain callback with no access to the fixture. Each test runs its
    // messages one at a time, so one slot suffices.
    static inline int s_ran = -1;
    // Declared before the front end and client, so it is constructed before them and destroyed
    // after them.
    kavri::testsupport::TempRoot m_root;
    std::vector<scpi_command_t> m_table;
    std::unique_ptr<ScpiFrontEnd> m_frontEnd;
    FrontEndClient m_client;
};

TEST_F(Routing, EveryRowIsReachedByItsShortAndLongHeaders)
{
    for (const Row& row : kRows) {
        const std::string pattern = row.pattern;
        // Each row is sent three ways: capitals only with optional parts left out, the full
        // mixed-case pattern, and the full pattern in lowercase.
        EXPECT_EQ(routed(shortForm(pattern)), row.index) << shortForm(pattern);
        EXPECT_EQ(routed(longForm(pattern)), row.index) << longForm(pattern);
        std::string lower = longForm(pattern);
        // The lowercase form checks that matching ignores case; for "*IDN?" it becomes "*idn?".
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(routed(lower), row.index) << lower;
    }
}

TEST_F(Routing, SettingAndQueryOfOneCommandMayGoApart)
{
    // Rows 6 and 7 share a header and a tag, yet the setting runs locally while the query is
    // forwarded.
    EXPECT_EQ(routed(":TRIG:SOUR", "BUS"), 6);
    EXPECT_EQ(kRows[6].kind, Local);
    EXPECT_EQ(routed(":TRIG:SOUR?"), 7);
    EXPECT_EQ(kRows[7].kind, Forwarded);
    // The AM source pair splits the same way, setting on row 45 and query on row 46.
    EXPECT_EQ(routed(":AM:SOUR", "EXT"), 45);
    EXPECT_EQ(routed(":AM:SOUR?"), 46);
    // The GUI leaves the internal keyword out; the restore mode is not the output switch.
    EXPECT_EQ(routed(":OUTP:REST:MODE", "AUTO"), 188);
    // Row 188's pattern begins with the optional [:INTernal], so ":OUTP:REST:MODE" must route
    // there and not to the output switch on row 20.
    EXPECT_EQ(routed(":OUTP:REST:MODE?"), 189);
    // ":OUTP" with "ON" reaches row 20 through its optional [:STATe], and the query form with
    // ":STAT" reaches row 21.
    EXPECT_EQ(routed(":OUTP", "ON"), 20);
    EXPECT_EQ(routed(":OUTP:STAT?"), 21);
    // Row 191 is forwarded although its neighbour 190 under the same internal information branch
    // is local.
    EXPECT_EQ(routed(":INF:RFR?"), 191);
    EXPECT_EQ(kRows[191].kind, Forwarded);
}

TEST_F(Routing, HeadersOutsideTheTableAreUnknown)
{
    // Each header is near a real row but not in the table. "*OPC" exists only as a query,
    // ":OUTP:REST" stops short of MODE, ":SYST:ERR:NEXT:ALL?" adds a level, FREQuency has no
    // STATe, and TRIGger has no bare form.
    for (const char* header : {"*OPC", ":OUTP:REST", ":SYST:ERR:NEXT:ALL?", ":FREQ:STAT", ":TRIG"}) {
        EXPECT_EQ(routed(header), -1) << header;
        // The reply must be the undefined-header error, not a forwarded or local answer.
        EXPECT_EQ(m_client.lastReply(), "-ERR -113, \"Undefined header\"") << header;
    }
}

// The real table without the module link: forwarding refuses, the parser's own commands answer.
TEST(ScpiCommandTable, WithoutTheModuleLinkForwardingIsRefusedAndBuiltInsAnswer)
{
    // The root is where the bypass handler's log line is checked afterwards.
    kavri::testsupport::TempRoot root;
    // Built on the real scpi_commands, with an identity whose four fields come back in the *IDN?
    // reply.
    ScpiFrontEnd frontEnd(scpi_commands, {"Maker", "Model", "Serial", "1.0"});
    FrontEndClient client;
    ASSERT_TRUE(client.open(frontEnd));
    // A front end without the module link forwards nothing.
    EXPECT_EQ(client.ask(":TRIG:SOUR?;:FREQ 1e9\n"),
              "-ERR -230, \"Data corrupt or stale\";-ERR -230, \"Data corrupt or stale\"");
    // The refusal is also logged by the bypass handler as a bad parser handle.
    EXPECT_TRUE(root.loggedLine("KavriX_cmdBypass: bad parser handle"));
    // *IDN? answers with the identity joined by commas, while a setting-form *OPC is undefined.
    EXPECT_EQ(client.ask("*IDN?;*OPC\n"), "Maker,Model,Serial,1.0;-ERR -113, \"Undefined header\"");
    // The version query is answered by the parser itself and needs no module.
    EXPECT_EQ(client.ask(":SYST:VERS?\n"), "1999.0;+OK");
    // The operation enable value set by one built-in is read back by its query within the same
    // message.
    EXPECT_EQ(client.ask(":STAT:OPER:ENAB 5;:STAT:OPER:ENAB?\n"), "5;+OK");
}

}  // namespace

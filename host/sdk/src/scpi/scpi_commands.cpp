// The host's SCPI vocabulary: for every header, in this order, the first matching pattern decides
// who answers (the selected module through the forwarding handler, a local handler, or the
// parser library) and which channel-record element mirrors the value. Later code relies on
// the order: the setup push takes the first entry with an element's tag, and a setting form
// comes before its query form.
#include "datakavri/kavri_element.h"
#include "instrument_sdk/ScpiHandlers.h"
#include "instrument_sdk/ScpiParser.h"

// Each entry pairs an SCPI pattern with its callback and an element tag, with LDT_NO_TAG marking
// headers that no channel-record element mirrors. In a pattern, bracketed nodes are optional and
// the upper-case letters form the short form, so "[:SOURce]:FREQuency" is met by
// ":SOURce:FREQuency", ":SOUR:FREQ" or just ":FREQ". extern "C" keeps the array's symbol unmangled
// so C code can link to it by name. Some headers exist only as a query (":SYSTem:TEMPerature?",
// "[:SOURce]:ROSCillator:SOURce?"), others only as a setting ("[:SOURce]:LIST:DATA", "*TRG"). A
// tag such as LDT_INIT_RUN sits on both forms of a pair.
extern "C" const scpi_command_t scpi_commands[] = {
    {":INSTrument[:SELect]", KavriX_setChannel, LDT_NO_TAG},                             // 0
    {":INSTrument[:SELect]?", KavriX_getChannel, LDT_NO_TAG},                            // 1
    {":INITiate:CONTinuous[:STATe]", KavriX_cmdBypass, LDT_INIT_RUN},                    // 2
    {":INITiate:CONTinuous[:STATe]?", KavriX_cmdBypass, LDT_INIT_RUN},                   // 3
    {":INITiate:GATE[:STATe]", KavriX_cmdBypass, LDT_NO_TAG},                            // 4
    {":INITiate:GATE[:STATe]?", KavriX_cmdBypass, LDT_NO_TAG},                           // 5
    {":TRIGger:SOURce", KavriX_setTriggerSource, LDT_TRG_SRC},                           // 6
    {":TRIGger:SOURce?", KavriX_cmdBypass, LDT_TRG_SRC},                                 // 7
    {":TRIGger:COUPle", KavriX_setTriggerCoupling, LDT_NO_TAG},                          // 8
    {":TRIGger:COUPle?", KavriX_getTriggerCoupling, LDT_NO_TAG},                         // 9
    {":TRIGger:EDGe", KavriX_cmdBypass, LDT_TRG_EDGE},                                   // 10
    {":TRIGger:EDGe?", KavriX_cmdBypass, LDT_TRG_EDGE},                                  // 11
    {":TRIGger:ADVance", KavriX_cmdBypass, LDT_TRG_ADV},                                 // 12
    {":TRIGger:ADVance?", KavriX_cmdBypass, LDT_TRG_ADV},                                // 13
    {":TRIGger:COUNt", KavriX_cmdBypass, LDT_TRG_COUNT},                                 // 14
    {":TRIGger:COUNt?", KavriX_cmdBypass, LDT_TRG_COUNT},                                // 15
    {":TRIGger:DELay", KavriX_cmdBypass, LDT_TRG_DELAY},                                 // 16
    {":TRIGger:DELay?", KavriX_cmdBypass, LDT_TRG_DELAY},                                // 17
    {":TRIGger:TIMer:TIME", KavriX_cmdBypass, LDT_TRG_TIMER_TIME},                       // 18
    {":TRIGger:TIMer:TIME?", KavriX_cmdBypass, LDT_TRG_TIMER_TIME},                      // 19
    {":OUTPut[:STATe]", KavriX_setOutputOnOff, LDT_RF_OUT},                              // 20
    {":OUTPut[:STATe]?", KavriX_getOutputOnOff, LDT_RF_OUT},                             // 21
    {"[:SOURce]:FREQuency", KavriX_cmdBypass, LDT_FREQ},                                 // 22
    {"[:SOURce]:FREQuency?", KavriX_cmdBypass, LDT_FREQ},                                // 23
    {"[:SOURce]:POWer", KavriX_cmdBypass, LDT_PWR},                                      // 24
    {"[:SOURce]:POWer?", KavriX_cmdBypass, LDT_PWR},                                     // 25
    {"[:SOURce]:PHASe", KavriX_cmdBypass, LDT_PHASE},                                    // 26
    {"[:SOURce]:PHASe?", KavriX_cmdBypass, LDT_PHASE},                                   // 27
    {"[:SOURce]:ROSCillator:SOURce?", KavriX_cmdBypass, LDT_REF_OSC_MODE},               // 28
    {"[:SOURce]:ROSCillator:OUTP:FREQuency", KavriX_cmdBypass, LDT_REF_OSC_FREQ},        // 29
    {"[:SOURce]:ROSCillator:OUTP:FREQuency?", KavriX_cmdBypass, LDT_REF_OSC_FREQ},       // 30
    {"[:SOURce]:LIST[:STATe]", KavriX_cmdBypass, LDT_LIST_STAT},                         // 31
    {"[:SOURce]:LIST[:STATe]?", KavriX_cmdBypass, LDT_LIST_STAT},                        // 32
    {"[:SOURce]:LIST:STARt", KavriX_cmdBypass, LDT_NO_TAG},                              // 33
    {"[:SOURce]:LIST:STARt?", KavriX_cmdBypass, LDT_NO_TAG},                             // 34
    {"[:SOURce]:LIST:DATA", KavriX_cmdBypass, LDT_NO_TAG},                               // 35
    {"[:SOURce]:LIST:DEFine", KavriX_cmdBypass, LDT_LIST_DEF},                           // 36
    {"[:SOURce]:LIST:DEFine?", KavriX_cmdBypass, LDT_LIST_DEF},                          // 37
    {"[:SOURce]:LIST:DIRection", KavriX_cmdBypass, LDT_NO_TAG},                          // 38
    {"[:SOURce]:LIST:DIRection?", KavriX_cmdBypass, LDT_NO_TAG},                         // 39
    {"[:SOURce]:LIST:REVerse", KavriX_cmdBypass, LDT_NO_TAG},                            // 40
    {"[:SOURce]:LIST:DELete[:NAME]", KavriX_cmdBypass, LDT_NO_TAG},                      // 41
    {"[:SOURce]:LIST:DELete:ALL", KavriX_cmdBypass, LDT_NO_TAG},                         // 42
    {"[:SOURce]:AM[:STATe]", KavriX_cmdBypass, LDT_AM_STAT},                             // 43
    {"[:SOURce]:AM[:STATe]?", KavriX_cmdBypass, LDT_AM_STAT},                            // 44
    {"[:SOURce]:AM:SOURce", KavriX_setAMTriggerSource, LDT_AM_SRC},                      // 45
    {"[:SOURce]:AM:SOURce?", KavriX_cmdBypass, LDT_AM_SRC},                              // 46
    {"[:SOURce]:AM:INTernal:FREQuency", KavriX_cmdBypass, LDT_AM_FREQ},                  // 47
    {"[:SOURce]:AM:INTernal:FREQuency?", KavriX_cmdBypass, LDT_AM_FREQ},                 // 48
    {"[:SOURce]:AM:DEPTh", KavriX_cmdBypass, LDT_AM_DEPT},                               // 49
    {"[:SOURce]:AM:DEPTh?", KavriX_cmdBypass, LDT_AM_DEPT},                              // 50
    {"[:SOURce]:FM[:STATe]", KavriX_cmdBypass, LDT_FM_STAT},                             // 51
    {"[:SOURce]:FM[:STATe]?", KavriX_cmdBypass, LDT_FM_STAT},                            // 52
    {"[:SOURce]:FM:SOURce", KavriX_setFMTriggerSource, LDT_FM_SRC},                      // 53
    {"[:SOURce]:FM:SOURce?", KavriX_cmdBypass, LDT_FM_SRC},                              // 54
    {"[:SOURce]:FM:INTernal:FREQuency", KavriX_cmdBypass, LDT_FM_FREQ},                  // 55
    {"[:SOURce]:FM:INTernal:FREQuency?", KavriX_cmdBypass, LDT_FM_FREQ},                 // 56
    {"[:SOURce]:FM:DEViation", KavriX_cmdBypass, LDT_FM_DEV},                            // 57
    {"[:SOURce]:FM:DEViation?", KavriX_cmdBypass, LDT_FM_DEV},                           // 58
    {"[:SOURce]:PM[:STATe]", KavriX_cmdBypass, LDT_PM_STAT},                             // 59
    {"[:SOURce]:PM[:STATe]?", KavriX_cmdBypass, LDT_PM_STAT},                            // 60
    {"[:SOURce]:PM:INTernal:FREQuency", KavriX_cmdBypass, LDT_PM_FREQ},                  // 61
    {"[:SOURce]:PM:INTernal:FREQuency?", KavriX_cmdBypass, LDT_PM_FREQ},                 // 62
    {"[:SOURce]:PM:DEViation", KavriX_cmdBypass, LDT_PM_DEV},                            // 63
    {"[:SOURce]:PM:DEViation?", KavriX_cmdBypass, LDT_PM_DEV},                           // 64
    {"[:SOURce]:PULSe[:STATe]", KavriX_cmdBypass, LDT_PULS_STAT},                        // 65
    {"[:SOURce]:PULSe[:STATe]?", KavriX_cmdBypass, LDT_PULS_STAT},                       // 66
    {"[:SOURce]:PULSe:SOURce", KavriX_cmdBypass, LDT_PULS_SRC},                          // 67
    {"[:SOURce]:PULSe:SOURce?", KavriX_cmdBypass, LDT_PULS_SRC},                         // 68
    {"[:SOURce]:PULSe:FREQuency", KavriX_cmdBypass, LDT_PULS_FREQ},                      // 69
    {"[:SOURce]:PULSe:FREQuency?", KavriX_cmdBypass, LDT_PULS_FREQ},                     // 70
    {"[:SOURce]:PULSe:WIDTh", KavriX_cmdBypass, LDT_PULS_WIDTH},                         // 71
    {"[:SOURce]:PULSe:WIDTh?", KavriX_cmdBypass, LDT_PULS_WIDTH},                        // 72
    {"[:SOURce]:PATTern[:STATe]", KavriX_cmdBypass, LDT_PATT_STAT},                      // 73
    {"[:SOURce]:PATTern[:STATe]?", KavriX_cmdBypass, LDT_PATT_STAT},                     // 74
    {"[:SOURce]:PATTern:DATA", KavriX_cmdBypass, LDT_NO_TAG},                            // 75
    {"[:SOURce]:PATTern:DEFine", KavriX_cmdBypass, LDT_PATT_DEF},                        // 76
    {"[:SOURce]:PATTern:DEFine?", KavriX_cmdBypass, LDT_PATT_DEF},                       // 77
    {"[:SOURce]:PATTern:DELete[:NAME]", KavriX_cmdBypass, LDT_NO_TAG},                   // 78
    {"[:SOURce]:PATTern:DELete:ALL", KavriX_cmdBypass, LDT_NO_TAG},                      // 79
    {"[:SOURce]:FRSWeep[:STATe]", KavriX_cmdBypass, LDT_FRS_STAT},                       // 80
    {"[:SOURce]:FRSWeep[:STATe]?", KavriX_cmdBypass, LDT_FRS_STAT},                      // 81
    {"[:SOURce]:FRSWeep:STARt", KavriX_cmdBypass, LDT_FRS_START},                        // 82
    {"[:SOURce]:FRSWeep:STARt?", KavriX_cmdBypass, LDT_FRS_START},                       // 83
    {"[:SOURce]:FRSWeep:STEPs", KavriX_cmdBypass, LDT_FRS_STEPS},                        // 84
    {"[:SOURce]:FRSWeep:STEPs?", KavriX_cmdBypass, LDT_FRS_STEPS},                       // 85
    {"[:SOURce]:FRSWeep:STOP", KavriX_cmdBypass, LDT_FRS_STOP},                          // 86
    {"[:SOURce]:FRSWeep:STOP?", KavriX_cmdBypass, LDT_FRS_STOP},                         // 87
    {"[:SOURce]:FRSWeep:TIME", KavriX_cmdBypass, LDT_FRS_STEP_TIME},                     // 88
    {"[:SOURce]:FRSWeep:TIME?", KavriX_cmdBypass, LDT_FRS_STEP_TIME},                    // 89
    {"[:SOURce]:FRSWeep:DIRection", KavriX_cmdBypass, LDT_FRS_DIR},                      // 90
    {"[:SOURce]:FRSWeep:DIRection?", KavriX_cmdBypass, LDT_FRS_DIR},                     // 91
    {"[:SOURce]:PRSWeep[:STATe]", KavriX_cmdBypass, LDT_PRS_STAT},                       // 92
    {"[:SOURce]:PRSWeep[:STATe]?", KavriX_cmdBypass, LDT_PRS_STAT},                      // 93
    {"[:SOURce]:PRSWeep:STARt", KavriX_cmdBypass, LDT_PRS_START},                        // 94
    {"[:SOURce]:PRSWeep:STARt?", KavriX_cmdBypass, LDT_PRS_START},                       // 95
    {"[:SOURce]:PRSWeep:STEPs", KavriX_cmdBypass, LDT_PRS_STEPS},                        // 96
    {"[:SOURce]:PRSWeep:STEPs?", KavriX_cmdBypass, LDT_PRS_STEPS},                       // 97
    {"[:SOURce]:PRSWeep:STOP", KavriX_cmdBypass, LDT_PRS_STOP},                          // 98
    {"[:SOURce]:PRSWeep:STOP?", KavriX_cmdBypass, LDT_PRS_STOP},                         // 99
    {"[:SOURce]:PRSWeep:TIME", KavriX_cmdBypass, LDT_PRS_STEP_TIME},                     // 100
    {"[:SOURce]:PRSWeep:TIME?", KavriX_cmdBypass, LDT_PRS_STEP_TIME},                    // 101
    {"[:SOURce]:PRSWeep:DIRection", KavriX_cmdBypass, LDT_PRS_DIR},                      // 102
    {"[:SOURce]:PRSWeep:DIRection?", KavriX_cmdBypass, LDT_PRS_DIR},                     // 103
    {"[:SOURce]:CORRection:FLATness[:STATe]", KavriX_cmdBypass, LDT_NO_TAG},             // 104
    {"[:SOURce]:CORRection:FLATness[:STATe]?", KavriX_cmdBypass, LDT_NO_TAG},            // 105
    {"[:SOURce]:CORRection:FLATness:PAIR", KavriX_cmdBypass, LDT_NO_TAG},                // 106
    {"[:SOURce]:CORRection:FLATness:PAIR?", KavriX_cmdBypass, LDT_NO_TAG},               // 107
    {"[:SOURce]:CORRection:FLATness:POINts", KavriX_cmdBypass, LDT_NO_TAG},              // 108
    {"[:SOURce]:CORRection:FLATness:POINts?", KavriX_cmdBypass, LDT_NO_TAG},             // 109
    {"[:SOURce]:CORRection:FLATness:DATA", KavriX_cmdBypass, LDT_NO_TAG},                // 110
    {"[:SOURce]:CORRection:FLATness:PRESet", KavriX_cmdBypass, LDT_NO_TAG},              // 111
    {"[:SOURce]:CORRection:FLATness:MODE", KavriX_cmdBypass, LDT_NO_TAG},                // 112
    {":SYSTem:UPDate:SOFTware", KavriX_softwareUpdate, LDT_NO_TAG},                      // 113
    {":SYSTem:UPDate:FPGA", KavriX_fpgaUpdate, LDT_NO_TAG},                              // 114
    {":SYSTem:CLOCk", KavriX_cmdBypass, LDT_NO_TAG},                                     // 115
    {":SYSTem:SETup:TARGet", KavriX_cmdBypass, LDT_NO_TAG},                              // 116
    {":SYSTem:SETup:TARGet?", KavriX_cmdBypass, LDT_NO_TAG},                             // 117
    {":SYSTem:SETup:STORe", KavriX_DBStore, LDT_NO_TAG},                                 // 118
    {":SYSTem:SETup:CLEar", KavriX_DBClear, LDT_NO_TAG},                                 // 119
    {":SYSTem:SETup:RECall", KavriX_DBRecall, LDT_NO_TAG},                               // 120
    {":SYSTem:FILE:CATalog:LIST?", KavriX_cmdBypass, LDT_NO_TAG},                        // 121
    {":SYSTem:FILE:CATalog:PATTern?", KavriX_cmdBypass, LDT_NO_TAG},                     // 122
    {":SYSTem:FILE:CATalog:UCORrection?", KavriX_cmdBypass, LDT_NO_TAG},                 // 123
    {":SYSTem:FILE:STORe:LIST", KavriX_cmdBypass, LDT_NO_TAG},                           // 124
    {":SYSTem:FILE:STORe:PATTern", KavriX_cmdBypass, LDT_NO_TAG},                        // 125
    {":SYSTem:FILE:STORe:UCORrection", KavriX_cmdBypass, LDT_NO_TAG},                    // 126
    {":SYSTem:FILE:LOAD:LIST", KavriX_cmdBypass, LDT_NO_TAG},                            // 127
    {":SYSTem:FILE:LOAD:PATTern", KavriX_cmdBypass, LDT_NO_TAG},                         // 128
    {":SYSTem:FILE:LOAD:UCORrection", KavriX_cmdBypass, LDT_NO_TAG},                     // 129
    {":SYSTem:FILE:SIZE?", KavriX_cmdBypass, LDT_NO_TAG},                                // 130
    {":SYSTem:FILE:DELete:FILE", KavriX_cmdBypass, LDT_NO_TAG},                          // 131
    {":SYSTem:FILE:DELete:LIST", KavriX_cmdBypass, LDT_NO_TAG},                          // 132
    {":SYSTem:FILE:DELete:PATTern", KavriX_cmdBypass, LDT_NO_TAG},                       // 133
    {":SYSTem:FILE:DELete:UCORrection", KavriX_cmdBypass, LDT_NO_TAG},                   // 134
    {":SYSTem:FILE:DELete:ALL", KavriX_cmdBypass, LDT_NO_TAG},                           // 135
    {":SYSTem:POWerup:SETup", KavriX_setPowerupDB, LDT_NO_TAG},                          // 136
    {":SYSTem:POWerup:SETup?", KavriX_getPowerupDB, LDT_NO_TAG},                         // 137
    {":SYSTem:EMULator:MODel", KavriX_cmdBypass, LDT_NO_TAG},                            // 138
    {":SYSTem:EMULator:MODel?", KavriX_cmdBypass, LDT_NO_TAG},                           // 139
    {":SYSTem:TEMPerature?", KavriX_cmdBypass, LDT_TEMP},                                // 140
    {":SYSTem:INFormation:CALibration?", KavriX_cmdBypass, LDT_CALIB_DATE},              // 141
    {":SYSTem:INFormation:MODel?", KavriX_getModel, LDT_INF_MODEL},                      // 142
    {":SYSTem:INFormation:SERial?", KavriX_getSerial, LDT_INF_SERIAL},                   // 143
    {":SYSTem:INFormation:HARDware?", KavriX_getHardwareVersion, LDT_HARD},              // 144
    {":SYSTem:INFormation:FPGA?", KavriX_getFPGAVersion, LDT_FPGA},                      // 145
    {":SYSTem:INFormation:FIRMware?", KavriX_getFirmware, LDT_FIRM},                     // 146
    {":SYSTem:INFormation:SCPIrevision?", KavriX_cmdBypass, LDT_SCPI},                   // 147
    {":SYSTem:COMMunicate:LAN:DHCP", KavriX_setDHCP, LDT_IF_DHCP},                       // 148
    {":SYSTem:COMMunicate:LAN:DHCP?", KavriX_getDHCP, LDT_IF_DHCP},                      // 149
    {":SYSTem:COMMunicate:LAN:IPADdress", KavriX_setIpAddress, LDT_IF_ADDR},             // 150
    {":SYSTem:COMMunicate:LAN:IPADdress?", KavriX_getIpAddress, LDT_IF_ADDR},            // 151
    {":SYSTem:COMMunicate:LAN:MASK", KavriX_setNetworkMask, LDT_IF_MASK},                // 152
    {":SYSTem:COMMunicate:LAN:MASK?", KavriX_getNetworkMask, LDT_IF_MASK},               // 153
    {":SYSTem:COMMunicate:LAN:GATeway", Kavri_setDefaultGateway, LDT_IF_GATE},           // 154
    {":SYSTem:COMMunicate:LAN:GATeway?", Kavri_getDefaultGateway, LDT_IF_GATE},          // 155
    {":SYSTem:COMMunicate:LAN:HOSTname", KavriX_setHostname, LDT_HOST},                  // 156
    {":SYSTem:COMMunicate:LAN:HOSTname?", KavriX_getHostname, LDT_HOST},                 // 157
    {":SYSTem:COMMunicate:LAN:DNS", KavriX_setNetworkDNS, LDT_NO_TAG},                   // 158
    {":SYSTem:COMMunicate:LAN:DNS?", KavriX_getNetworkDNS, LDT_NO_TAG},                  // 159
    {":SYSTem:COMMunicate:LAN:PORT", KavriX_setPortNumber, LDT_IF_PORT},                 // 160
    {":SYSTem:COMMunicate:LAN:PORT?", KavriX_getPortNumber, LDT_IF_PORT},                // 161
    {":SYSTem:BATtery?", KavriX_getBatteryChargeLevel, LDT_BATT},                        // 162
    {":SYSTem:FAN:MODE", KavriX_setFanMode, LDT_NO_TAG},                                 // 163
    {":SYSTem:FAN:MODE?", KavriX_getFanMode, LDT_NO_TAG},                                // 164
    {"*CLS", KavriX_cmdBypass, LDT_NO_TAG},                                              // 165
    {"*ESE", KavriX_cmdBypass, LDT_NO_TAG},                                              // 166
    {"*ESE?", KavriX_cmdBypass, LDT_NO_TAG},                                             // 167
    {"*ESR?", KavriX_cmdBypass, LDT_NO_TAG},                                             // 168
    {"*IDN?", SCPI_CoreIdnQ, LDT_NO_TAG},                                                // 169
    {"*OPC?", KavriX_cmdBypass, LDT_NO_TAG},                                             // 170
    {"*SRE", KavriX_cmdBypass, LDT_NO_TAG},                                              // 171
    {"*SRE?", KavriX_cmdBypass, LDT_NO_TAG},                                             // 172
    {"*STB?", KavriX_cmdBypass, LDT_NO_TAG},                                             // 173
    {"*WAI", KavriX_cmdBypass, LDT_NO_TAG},                                              // 174
    {"*TRG", KavriX_cmdBypass, LDT_NO_TAG},                                              // 175
    {"*RST", KavriX_Reset, LDT_NO_TAG},                                                  // 176
    {"*OPT?", KavriX_getOptions, LDT_OPT},                                               // 177
    {":SYSTem:LOG[:STATe]", KavriX_cmdBypass, LDT_NO_TAG},                               // 178
    {"*TST?", KavriX_bitRPResults, LDT_NO_TAG},                                          // 179
    {"*TST", KavriX_runRPIbit, LDT_NO_TAG},                                              // 180
    {":SYSTem:ERRor[:NEXT]?", KavriX_cmdBypass, LDT_NO_TAG},                             // 181
    {":SYSTem:ERRor:COUNt?", KavriX_cmdBypass, LDT_NO_TAG},                              // 182
    {":SYSTem:VERSion?", SCPI_SystemVersionQ, LDT_NO_TAG},                               // 183
    {":SYSTem:MODule:TEST?", KavriX_getModuleBitResult, LDT_NO_TAG},                     // 184
    {"[:INTernal]:INFormation:DEVice:ARCHitecture?", KavriX_getDeviceArch, LDT_NO_TAG},  // 185
    {"[:INTernal]:INFormation:DEVice:OPTions?", KavriX_getDeviceOptTable, LDT_NO_TAG},   // 186
    {"[:INTernal]:MODulation:ENABle:MASK", KavriX_setModulCfg, LDT_MODUL_CFG},           // 187
    {"[:INTernal]:OUTPut:RESTore:MODE", KavriX_setPwrOnResore, LDT_NO_TAG},              // 188
    {"[:INTernal]:OUTPut:RESTore:MODE?", KavriX_getPwrOnResore, LDT_NO_TAG},             // 189
    {"[:INTernal]:INFormation:SLAVe?", KavriX_getSlave, LDT_NO_TAG},                     // 190
    {"[:INTernal]:INFormation:RFRevision?", KavriX_cmdBypass, LDT_NO_TAG},               // 191
    {"[:INTernal]:INFormation:DIGital?", KavriX_cmdBypass, LDT_NO_TAG},                  // 192
    {"[:INTernal]:GUI:UPDate:SOFTware", KavriX_internalSWUpdate, LDT_NO_TAG},            // 193
    {":STATus:QUEStionable[:EVENt]?", SCPI_StatusQuestionableEventQ, LDT_NO_TAG},        // 194
    {":STATus:QUEStionable:ENABle", SCPI_StatusQuestionableEnable, LDT_NO_TAG},          // 195
    {":STATus:QUEStionable:ENABle?", SCPI_StatusQuestionableEnableQ, LDT_NO_TAG},        // 196
    {":STATus:OPERation[:EVENt]?", SCPI_StatusOperationEventQ, LDT_NO_TAG},              // 197
    {":STATus:OPERation:CONDition?", SCPI_StatusOperationConditionQ, LDT_NO_TAG},        // 198
    {":STATus:OPERation:ENABle", SCPI_StatusOperationEnable, LDT_NO_TAG},                // 199
    {":STATus:OPERation:ENABle?", SCPI_StatusOperationEnableQ, LDT_NO_TAG},              // 200
    {":STATus:PRESet", SCPI_StatusPreset, LDT_NO_TAG},                                   // 201
    SCPI_CMD_LIST_END,
};

// Pins the table size at compile time: 203 is the 202 entries indexed 0 to 201 plus the
// SCPI_CMD_LIST_END terminator. Adding or removing an entry breaks the build until this count
// changes. The trailing index comments are not checked by anything and must be renumbered by hand
// so they keep naming real positions.
static_assert(sizeof scpi_commands / sizeof scpi_commands[0] == 203, "202 commands and the end entry");

// Returns the first entry whose pattern matches the header, or nullptr. The header comes with an
// explicit length, so it need not be NUL-terminated and may be a slice of a longer input line. The
// returned pointer points into the static table, so it stays valid for the program's life and is
// never freed. First match wins. For example, ":FREQ" with length 5 is tested against entries 0 to
// 21, which all fail. Entry 22, "[:SOURce]:FREQuency", matches and is returned, and the entries
// after it are never tested.
const scpi_command_t* hostCommandFor(const char* header, size_t length)
{
    // The scan stops at the terminator, whose pattern is nullptr; without SCPI_CMD_LIST_END it
    // would run past the array. The cost is linear, so an unknown header is compared against all
    // 202 patterns before the loop gives up.
    for (const scpi_command_t* entry = scpi_commands; entry->pattern != nullptr; ++entry)
        if (SCPI_Match(entry->pattern, header, length)) return entry;
    // An unrecognised header yields nullptr, which callers must check before using the entry.
    return nullptr;
}

// Reports whether an entry's callback is one of the parser library's own callbacks rather than a
// host handler. The test is by function-pointer identity alone, so the entry's pattern and tag
// play no part. The ten callbacks listed cover every SCPI_-prefixed callback in the table: entries
// 169, 183 and 194 to 201. A library callback added to the table must also be added here, or this
// returns false for it and it is handled like a host command.
bool isParserOwnCommand(const scpi_command_t& entry)
{
    // A function-local static, built once and shared by every call. Its order does not matter,
    // because any equal pointer gives true.
    static const scpi_command_callback_t kParserOwn[] = {
        SCPI_CoreIdnQ,
        SCPI_SystemVersionQ,
        SCPI_StatusQuestionableEventQ,
        SCPI_StatusQuestionableEnable,
        SCPI_StatusQuestionableEnableQ,
        SCPI_StatusOperationEventQ,
        SCPI_StatusOperationConditionQ,
        SCPI_StatusOperationEnable,
        SCPI_StatusOperationEnableQ,
        SCPI_StatusPreset,
    };
    // A linear scan of ten pointers that returns on the first equal one. For example, entry 169's
    // SCPI_CoreIdnQ matches on the first comparison, while entry 176's KavriX_Reset differs from
    // all ten and falls through.
    for (const scpi_command_callback_t callback : kParserOwn)
        if (entry.callback == callback) return true;
    // Reached by every host handler, including the many entries routed to KavriX_cmdBypass.
    return false;
}

// The host's SCPI command handlers: the forwarding handler and the local ones, each in the
// parser library's callback form. The ones that are not built yet answer -200 and log it
// (ScpiHandlersNotBuilt.cpp); a handler that is built leaves that list for a file of its own.
#pragma once

#include "scpi/scpi.h"

// Every command of the selected module goes through this one (ModuleForwarding.h).
scpi_result_t KavriX_cmdBypass(scpi_t* context);

// The local handlers as one list macro: each entry is handed to the macro passed in as X, so a
// single expansion can turn the whole list into declarations, table entries or anything else of
// one entry at a time. Every line but the last ends with a backslash to continue the definition. A
// line that loses its backslash ends the list there and leaves the remaining entries as stray text
// after it. Names are used exactly as written, so an entry renamed here must match the function's
// definition and every place that refers to it.
#define KAVRI_HOST_LOCAL_HANDLERS(X)                                                                                   \
    X(KavriX_setChannel)                                                                                               \
    X(KavriX_getChannel)                                                                                               \
    X(KavriX_setTriggerSource)                                                                                         \
    X(KavriX_setTriggerCoupling)                                                                                       \
    X(KavriX_getTriggerCoupling)                                                                                       \
    X(KavriX_setOutputOnOff)                                                                                           \
    X(KavriX_getOutputOnOff)                                                                                           \
    X(KavriX_setAMTriggerSource)                                                                                       \
    X(KavriX_setFMTriggerSource)                                                                                       \
    X(KavriX_softwareUpdate)                                                                                           \
    X(KavriX_fpgaUpdate)                                                                                               \
    X(KavriX_DBStore)                                                                                                  \
    X(KavriX_DBClear)                                                                                                  \
    X(KavriX_DBRecall)                                                                                                 \
    X(KavriX_setPowerupDB)                                                                                             \
    X(KavriX_getPowerupDB)                                                                                             \
    X(KavriX_getModel)                                                                                                 \
    X(KavriX_getSerial)                                                                                                \
    X(KavriX_getHardwareVersion)                                                                                       \
    X(KavriX_getFPGAVersion)                                                                                           \
    X(KavriX_getFirmware)                                                                                              \
    X(KavriX_setDHCP)                                                                                                  \
    X(KavriX_getDHCP)                                                                                                  \
    X(KavriX_setIpAddress)                                                                                             \
    X(KavriX_getIpAddress)                                                                                             \
    X(KavriX_setNetworkMask)                                                                                           \
    X(KavriX_getNetworkMask)                                                                                           \
    X(Kavri_setDefaultGateway)                                                                                         \
    X(Kavri_getDefaultGateway)                                                                                         \
    X(KavriX_setHostname)                                                                                              \
    X(KavriX_getHostname)                                                                                              \
    X(KavriX_setNetworkDNS)                                                                                            \
    X(KavriX_getNetworkDNS)                                                                                            \
    X(KavriX_setPortNumber)                                                                                            \
    X(KavriX_getPortNumber)                                                                                            \
    X(KavriX_getBatteryChargeLevel)                                                                                    \
    X(KavriX_setFanMode)                                                                                               \
    X(KavriX_getFanMode)                                                                                               \
    X(KavriX_Reset)                                                                                                    \
    X(KavriX_getOptions)                                                                                               \
    X(KavriX_bitRPResults)                                                                                             \
    X(KavriX_runRPIbit)                                                                                                \
    X(KavriX_getModuleBitResult)                                                                                       \
    X(KavriX_getDeviceArch)                                                                                            \
    X(KavriX_getDeviceOptTable)                                                                                        \
    X(KavriX_setModulCfg)                                                                                              \
    X(KavriX_setPwrOnResore)                                                                                           \
    X(KavriX_getPwrOnResore)                                                                                           \
    X(KavriX_getSlave)                                                                                                 \
    X(KavriX_internalSWUpdate)

// Turns one list entry into a prototype in the parser library's callback form, with its own
// semicolon, so the list needs no separators. For example, X(KavriX_getChannel) becomes
// "scpi_result_t KavriX_getChannel(scpi_t* context);".
#define KAVRI_DECLARE_HANDLER(name) scpi_result_t name(scpi_t* context);
// Declares every local handler once, in list order. KavriX_cmdBypass is not in the list and is
// declared separately above. The helper macro is undefined right after this line, so a file
// including this header does not get its name, and the same name can be defined again for another
// expansion.
KAVRI_HOST_LOCAL_HANDLERS(KAVRI_DECLARE_HANDLER)
#undef KAVRI_DECLARE_HANDLER

// The host's SCPI command handlers: the forwarding handler and the local ones, each in the
// parser library's callback form, grouped by the file that defines them.
#pragma once

#include "scpi/scpi.h"

// Every command of the selected module goes through this one (ModuleForwarding.h).
scpi_result_t KavriX_cmdBypass(scpi_t* context);

// Channel selection (ChannelHandlers.cpp).
scpi_result_t KavriX_setChannel(scpi_t* context);
scpi_result_t KavriX_getChannel(scpi_t* context);
// LAN settings and SCPI port (LanHandlers.cpp).
scpi_result_t KavriX_setDHCP(scpi_t* context);
scpi_result_t KavriX_getDHCP(scpi_t* context);
scpi_result_t KavriX_setIpAddress(scpi_t* context);
scpi_result_t KavriX_getIpAddress(scpi_t* context);
scpi_result_t KavriX_setNetworkMask(scpi_t* context);
scpi_result_t KavriX_getNetworkMask(scpi_t* context);
scpi_result_t Kavri_setDefaultGateway(scpi_t* context);
scpi_result_t Kavri_getDefaultGateway(scpi_t* context);
scpi_result_t KavriX_setHostname(scpi_t* context);
scpi_result_t KavriX_getHostname(scpi_t* context);
scpi_result_t KavriX_setNetworkDNS(scpi_t* context);
scpi_result_t KavriX_getNetworkDNS(scpi_t* context);
scpi_result_t KavriX_setPortNumber(scpi_t* context);
scpi_result_t KavriX_getPortNumber(scpi_t* context);
// Device information (DeviceInfoHandlers.cpp).
scpi_result_t KavriX_getBatteryChargeLevel(scpi_t* context);
scpi_result_t KavriX_getModel(scpi_t* context);
scpi_result_t KavriX_getSerial(scpi_t* context);
scpi_result_t KavriX_getHardwareVersion(scpi_t* context);
scpi_result_t KavriX_getFirmware(scpi_t* context);
scpi_result_t KavriX_getFPGAVersion(scpi_t* context);
scpi_result_t KavriX_getOptions(scpi_t* context);
scpi_result_t KavriX_getDeviceArch(scpi_t* context);
scpi_result_t KavriX_getDeviceOptTable(scpi_t* context);
// RF output, trigger and operating modes (OutputHandlers.cpp).
scpi_result_t KavriX_setOutputOnOff(scpi_t* context);
scpi_result_t KavriX_getOutputOnOff(scpi_t* context);
scpi_result_t KavriX_setTriggerCoupling(scpi_t* context);
scpi_result_t KavriX_getTriggerCoupling(scpi_t* context);
scpi_result_t KavriX_setTriggerSource(scpi_t* context);
scpi_result_t KavriX_setAMTriggerSource(scpi_t* context);
scpi_result_t KavriX_setFMTriggerSource(scpi_t* context);
scpi_result_t KavriX_setModulCfg(scpi_t* context);
scpi_result_t KavriX_setPwrOnResore(scpi_t* context);
scpi_result_t KavriX_getPwrOnResore(scpi_t* context);
scpi_result_t KavriX_setFanMode(scpi_t* context);
scpi_result_t KavriX_getFanMode(scpi_t* context);
scpi_result_t KavriX_getSlave(scpi_t* context);
// Module software and FPGA updates (UpdateHandlers.cpp).
scpi_result_t KavriX_internalSWUpdate(scpi_t* context);
scpi_result_t KavriX_softwareUpdate(scpi_t* context);
scpi_result_t KavriX_fpgaUpdate(scpi_t* context);

// Setups and the boot setup (SetupHandlers.cpp).
scpi_result_t KavriX_DBStore(scpi_t* context);
scpi_result_t KavriX_DBClear(scpi_t* context);
scpi_result_t KavriX_DBRecall(scpi_t* context);
scpi_result_t KavriX_setPowerupDB(scpi_t* context);
scpi_result_t KavriX_getPowerupDB(scpi_t* context);
// Reset, self-test and module test (SelfTestHandlers.cpp).
scpi_result_t KavriX_Reset(scpi_t* context);
scpi_result_t KavriX_runRPIbit(scpi_t* context);
scpi_result_t KavriX_bitRPResults(scpi_t* context);
scpi_result_t KavriX_getModuleBitResult(scpi_t* context);

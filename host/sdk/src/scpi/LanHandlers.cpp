// The host's LAN settings and SCPI port. Every text is checked before the device sees it:
// the address, mask and gateway reach the network script, the host name the host-name
// script, so a text that is not what it claims to be is refused and nothing is stored.
#include <syslog.h>

#include <cstdio>
#include <string_view>

#include "LocalHandler.h"
#include "datakavri/kavri_element.h"
#include "instrument_sdk/HostChoices.h"
#include "instrument_sdk/ScpiHandlers.h"
#include "settings_checks/settings_checks.h"

using namespace OrvakElec::Kavri;

namespace {

using host_choices::kDnsServers;

using TextCheck = bool (*)(std::string_view);
using TextSetter = int (IKavriDeviceManager::*)(const uint8_t*);

// Reads text parameter `index` into the buffer; false after the parameter failure.
bool readText(scpi_t* context, const char* name, int index, char (&buffer)[handler::kTextSize], std::string_view& text)
{
    size_t copied = 0;
    // On failure the library has already queued its own error, and parameterFailed renames it to
    // "Param <index>".
    if (!SCPI_ParamCopyText(context, buffer, sizeof buffer, &copied, true)) {
        // Only index 0 logs the parameter-0 line; every other index logs the parameter-1 line.
        handler::parameterFailed(context, name, index, index == 0 ? handler::kParameter0 : handler::kParameter1);
        return false;
    }
    // If the reported length reaches the buffer size, the view stops at 255 bytes, before the
    // final byte, so it never covers memory past the buffer.
    text = std::string_view(buffer, copied < sizeof buffer ? copied : sizeof buffer - 1);
    return true;
}

// Checks the text, hands it to the device and, when `tag` is an element, mirrors it.
scpi_result_t storeText(scpi_t* context, const char* name, std::string_view text, TextCheck check, const char* refusal,
                        TextSetter set, int tag)
{
    // Surplus parameters are checked only after this handler's own parameter was read, and before
    // any check or device call, so nothing is stored for such a command.
    if (!handler::noParameterLeft(context, name)) return SCPI_RES_ERR;
    // The general length check runs first, then the field's own check. A failure queues
    // ILLEGAL_PARAMETER_VALUE with the field's refusal text, and the device is never called.
    if (!kavri::checks::fitsSettingsText(text) || !check(text))
        return handler::refuse(context, name, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE, refusal);
    IKavriDeviceManager* device = handler::device(context);
    // The device setter takes a terminated text; the string copy ends exactly at the view's
    // length.
    const std::string value(text);
    if (device == nullptr || (device->*set)(reinterpret_cast<const uint8_t*>(value.c_str())) != 0) return SCPI_RES_ERR;
    // The record is written only after the device accepted the value, so a refused or failing set
    // leaves the record unchanged. LDT_NO_TAG skips the record write.
    if (tag != LDT_NO_TAG) handler::writeSelected(handler::manager(context), tag, text);
    return SCPI_RES_OK;
}

scpi_result_t setText(scpi_t* context, const char* name, TextCheck check, const char* refusal, TextSetter set, int tag)
{
    char buffer[handler::kTextSize] = {};
    std::string_view text;
    if (!readText(context, name, 0, buffer, text)) return SCPI_RES_ERR;
    return storeText(context, name, text, check, refusal, set, tag);
}

// The device's getters of record texts, as text queries.
template <int (IKavriDeviceManager::*Get)(uint8_t*)>
int readField(IKavriDeviceManager& device, char (&buffer)[handler::kTextSize])
{
    // One instantiation per getter turns a member pointer into the DeviceText function that
    // answerDeviceText expects. The getter is given no buffer size.
    return (device.*Get)(reinterpret_cast<uint8_t*>(buffer));
}

}  // namespace

scpi_result_t KavriX_setDHCP(scpi_t* context)
{
    scpi_bool_t on = false;
    if (!SCPI_ParamBool(context, &on, true))
        return handler::parameterFailed(context, __func__, 0, handler::kParameter0);
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    IKavriDeviceManager* device = handler::device(context);
    // The device takes 1 or 0. The record stores "1" or "0", while the query answers ON or OFF.
    if (device == nullptr || device->SetDHCP(on ? 1 : 0) != 0) return SCPI_RES_ERR;
    handler::writeSelected(handler::manager(context), LDT_IF_DHCP, on ? "1" : "0");
    return SCPI_RES_OK;
}

scpi_result_t KavriX_getDHCP(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    IKavriDeviceManager* device = handler::device(context);
    uint8_t on = 0;
    if (device == nullptr || device->GetDHCP(on) != 0) return SCPI_RES_ERR;
    // The reply is written first; if it fails, the record is not touched.
    if (!handler::replyText(context, __func__, on != 0 ? "ON" : "OFF")) return SCPI_RES_ERR;
    handler::writeSelected(handler::manager(context), LDT_IF_DHCP, on != 0 ? "1" : "0");
    return SCPI_RES_OK;
}

scpi_result_t KavriX_setIpAddress(scpi_t* context)
{
    // The address goes through the shared path: read, surplus check, text checks, device, and then
    // the LDT_IF_ADDR record of the selected channel.
    return setText(context, __func__, kavri::checks::isIpv4Address, "Invalid IP address",
                   &IKavriDeviceManager::SetIPAddress, LDT_IF_ADDR);
}

scpi_result_t KavriX_getIpAddress(scpi_t* context)
{
    return handler::answerDeviceText(context, __func__, LDT_IF_ADDR, readField<&IKavriDeviceManager::GetIPAddress>);
}

scpi_result_t KavriX_setNetworkMask(scpi_t* context)
{
    return setText(context, __func__, kavri::checks::isNetMask, "Invalid network mask",
                   &IKavriDeviceManager::SetNetMask, LDT_IF_MASK);
}

scpi_result_t KavriX_getNetworkMask(scpi_t* context)
{
    return handler::answerDeviceText(context, __func__, LDT_IF_MASK, readField<&IKavriDeviceManager::GetNetMask>);
}

scpi_result_t Kavri_setDefaultGateway(scpi_t* context)
{
    // The gateway is checked with the same IPv4 test as the address, only with its own refusal
    // text.
    return setText(context, __func__, kavri::checks::isIpv4Address, "Invalid gateway address",
                   &IKavriDeviceManager::SetGateway, LDT_IF_GATE);
}

scpi_result_t Kavri_getDefaultGateway(scpi_t* context)
{
    return handler::answerDeviceText(context, __func__, LDT_IF_GATE, readField<&IKavriDeviceManager::GetGateway>);
}

scpi_result_t KavriX_setHostname(scpi_t* context)
{
    return setText(context, __func__, kavri::checks::isHostName, "Invalid host name", &IKavriDeviceManager::SetHostname,
                   LDT_HOST);
}

scpi_result_t KavriX_getHostname(scpi_t* context)
{
    return handler::answerDeviceText(context, __func__, LDT_HOST, readField<&IKavriDeviceManager::GetHostname>);
}

scpi_result_t KavriX_setNetworkDNS(scpi_t* context)
{
    int32_t server = 0;
    // Only "1" or "2" is accepted; any other text fails the choice as parameter 0 before the
    // address is read.
    if (!SCPI_ParamChoice(context, kDnsServers, &server, true))
        return handler::parameterFailed(context, __func__, 0, handler::kParameter0);
    char buffer[handler::kTextSize] = {};
    std::string_view text;
    // The address is parameter 1, so a failure here logs the parameter-1 line.
    if (!readText(context, __func__, 1, buffer, text)) return SCPI_RES_ERR;
    // The servers are not mirrored: the query writes what the device holds.
    return storeText(context, __func__, text, kavri::checks::isDnsServer, "Invalid DNS server address",
                     server == 1 ? &IKavriDeviceManager::SetDNS1 : &IKavriDeviceManager::SetDNS2, LDT_NO_TAG);
}

scpi_result_t KavriX_getNetworkDNS(scpi_t* context)
{
    int32_t server = 0;
    if (!SCPI_ParamChoice(context, kDnsServers, &server, true))
        return handler::parameterFailed(context, __func__, 0, handler::kParameter0);
    // The query answers the chosen server and mirrors it into that server's record element,
    // LDT_IF_DNS1 or LDT_IF_DNS2.
    if (server == 1)
        return handler::answerDeviceText(context, __func__, LDT_IF_DNS1, readField<&IKavriDeviceManager::GetDNS1>);
    return handler::answerDeviceText(context, __func__, LDT_IF_DNS2, readField<&IKavriDeviceManager::GetDNS2>);
}

scpi_result_t KavriX_setPortNumber(scpi_t* context)
{
    uint32_t port = 0;
    if (!SCPI_ParamUInt32(context, &port, true))
        return handler::parameterFailed(context, __func__, 0, handler::kParameter0);
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    // A port the server cannot listen on is never stored, and never cut to 16 bits.
    if (!kavri::checks::isPort(port))
        return handler::refuse(context, __func__, SCPI_ERROR_DATA_OUT_OF_RANGE, "Port out of range");
    IKavriDeviceManager* device = handler::device(context);
    // The device reboots only after the record was persisted; a failed persist fails here.
    if (device == nullptr || device->SetScpiPort(static_cast<uint16_t>(port)) != 0) return SCPI_RES_ERR;
    char text[handler::kTextSize];
    // The record stores the port as decimal text: 5025 becomes "5025".
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(port));
    handler::writeSelected(handler::manager(context), LDT_IF_PORT, text);
    return SCPI_RES_OK;
}

scpi_result_t KavriX_getPortNumber(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    IKavriDeviceManager* device = handler::device(context);
    uint16_t port = 0;
    // A port of 0 read from the device counts as a failure, so nothing is answered or mirrored.
    if (device == nullptr || device->GetScpiPort(&port) != 0 || port == 0) return SCPI_RES_ERR;
    char text[handler::kTextSize];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(port));
    if (!handler::replyText(context, __func__, text)) return SCPI_RES_ERR;
    handler::writeSelected(handler::manager(context), LDT_IF_PORT, text);
    return SCPI_RES_OK;
}

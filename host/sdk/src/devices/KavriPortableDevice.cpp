#include "KavriPortableDevice.h"

#include "Scpi_Kavrix.h"

#include <cstring>
#include <string>

namespace OrvakElec::Kavri {

KavriPortableDevice::KavriPortableDevice()
{
    device_type_product = PortableDevice;
    m_modelsTable = g_portableModelsTable;
}

int KavriPortableDevice::GetOptionsTable(void** optTable, size_t* tblSize)
{
    int result = ERR_OK;
    if (!optTable || *optTable || !tblSize) result = ERR_WRONG_PARAMETERS;
    if (optTable) *optTable = optPortable_Tbl;
    if (tblSize) *tblSize = sizeof optPortable_Tbl;
    return result;
}

int KavriPortableDevice::GetOptionsTable(void*& table, size_t* size)
{
    return GetOptionsTable(&table, size);
}

int KavriPortableDevice::GetOption(uint8_t* buff, size_t length)
{
    EEPROM_DEVICE_SETTINGS* settings = pPersistentData ? pPersistentData->getSettings() : nullptr;
    if (!settings || !buff) return ERR_FAILED;
    const std::string text = pPersistentData->optToString(optPortable_Tbl, kOptionEntries, settings->options);
    std::memcpy(buff, text.c_str(), text.size() + 1 <= length ? text.size() + 1 : length);
    return ERR_OK;
}

int KavriPortableDevice::GetHardware(uint8_t* value)
{
    if (!value) return ERR_FAILED;
    *value = static_cast<uint8_t>(portable::g_devDefaults.hw_ver[0]);
    return ERR_OK;
}

int KavriPortableDevice::SetTriggerSource(TriggerSource value)
{
    if (!devConnHandler) return ERR_FAILED;
    devConnHandler->setTrgSrc(static_cast<uint8_t>(value));
    return ERR_OK;
}

int KavriPortableDevice::SetTriggerInpImp(OnOff value)
{
    if (!devConnHandler) return ERR_FAILED;
    uint32_t impedance = static_cast<uint32_t>(value);
    devConnHandler->setTrgImp(impedance);
    return ERR_OK;
}

int KavriPortableDevice::GetTriggerInpImp(OnOff& value)
{
    if (!devConnHandler) return ERR_FAILED;
    uint32_t impedance = 0;
    devConnHandler->getTrgImp(impedance);
    value = static_cast<OnOff>(impedance);
    return ERR_OK;
}

void KavriPortableDevice::RunKbdServer() {}

}  // namespace OrvakElec::Kavri

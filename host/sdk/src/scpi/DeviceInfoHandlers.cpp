// The device's identity and make-up as the host answers them: model, serial number, hardware
// revision, firmware and FPGA versions, battery charge, option text, the architecture line
// the GUI reads and the raw option table.
#include <syslog.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "LocalHandler.h"
#include "datakavri/kavri_element.h"
#include "instrument_sdk/OptionTables.h"
#include "instrument_sdk/ScpiHandlers.h"
#include "sim_env/sim_env.h"

using namespace OrvakElec::Kavri;

// Family words of the architecture line, by DeviceProductType.
const char* const typeToStr[] = {"portable", "benchtop", "qtw4000"};

namespace {

// kFamilies is the count of typeToStr (three words), so KavriX_getDeviceArch accepts devProdType 0
// to 2 only, and a word added to the array widens that check with it.
constexpr size_t kFamilies = sizeof typeToStr / sizeof typeToStr[0];
// maxFrequency is divided by this to answer whole MHz: 3000000000 Hz gives 3000, and 2500000 Hz
// gives 2, because integer division drops the fraction.
constexpr uint64_t kHzPerMHz = 1000000;

// Fills the zero-filled buffer handed over by answerDeviceText, with its full size given to the
// device; 0 means success, and any other result makes the query answer nothing.
int readModel(IKavriDeviceManager& device, char (&buffer)[handler::kTextSize])
{
    return device.GetModel(reinterpret_cast<uint8_t*>(buffer), sizeof buffer);
}

int readSerial(IKavriDeviceManager& device, char (&buffer)[handler::kTextSize])
{
    // GetSerial is given no size. The assertion keeps KAVRI_SERIAL_SIZE below the 256-byte buffer,
    // so a serial of that length still has a zero byte of the zero-filled buffer after it.
    static_assert(KAVRI_SERIAL_SIZE < handler::kTextSize, "the serial keeps a terminator");
    return device.GetSerial(reinterpret_cast<uint8_t*>(buffer));
}

int readHardware(IKavriDeviceManager& device, char (&buffer)[handler::kTextSize])
{
    uint8_t revision[SETTINGS_TEXT_SIZE] = {};
    if (device.GetHardware(revision) != 0) return -1;
    // Only the first byte of the revision is answered: "B" followed by anything answers "B". A
    // zero first byte formats an empty text, which replyText refuses with -223.
    std::snprintf(buffer, sizeof buffer, "%c", static_cast<char>(revision[0]));
    return 0;
}

int readFirmware(IKavriDeviceManager& device, char (&buffer)[handler::kTextSize])
{
    return device.GetFirmware(reinterpret_cast<uint8_t*>(buffer));
}

int readFpga(IKavriDeviceManager& device, char (&buffer)[handler::kTextSize])
{
    return device.GetFpga(reinterpret_cast<uint8_t*>(buffer));
}

int readOptions(IKavriDeviceManager& device, char (&buffer)[handler::kTextSize])
{
    const int result = device.GetOption(reinterpret_cast<uint8_t*>(buffer), sizeof buffer);
    // Forcing the last byte to zero bounds the text even when GetOption fills the whole buffer.
    // The device's result is returned unchanged.
    buffer[sizeof buffer - 1] = '\0';
    return result;
}

}  // namespace

scpi_result_t KavriX_getModel(scpi_t* context)
{
    return handler::answerDeviceText(context, __func__, LDT_INF_MODEL, readModel);
}

scpi_result_t KavriX_getSerial(scpi_t* context)
{
    return handler::answerDeviceText(context, __func__, LDT_INF_SERIAL, readSerial);
}

scpi_result_t KavriX_getHardwareVersion(scpi_t* context)
{
    return handler::answerDeviceText(context, __func__, LDT_HARD, readHardware);
}

scpi_result_t KavriX_getFirmware(scpi_t* context)
{
    return handler::answerDeviceText(context, __func__, LDT_FIRM, readFirmware);
}

scpi_result_t KavriX_getFPGAVersion(scpi_t* context)
{
    // This query alone writes the record before replying, so the FPGA version stays in the
    // selected channel's record even when the reply cannot be written.
    return handler::answerDeviceText(context, __func__, LDT_FPGA, readFpga, handler::RecordFirst::Yes);
}

scpi_result_t KavriX_getOptions(scpi_t* context)
{
    return handler::answerDeviceText(context, __func__, LDT_OPT, readOptions);
}

scpi_result_t KavriX_getBatteryChargeLevel(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    IKavriDeviceManager* device = handler::device(context);
    uint16_t percent = 0;
    // A missing device or a failing read returns an error with nothing queued here and nothing
    // written to the record.
    if (device == nullptr || device->GetBatteryCharge(percent) != 0) return SCPI_RES_ERR;
    // The battery's own charge. The record's battery element is the charger supervision's alone:
    // it holds the charge above the reserve, which the panel shows and protects by.
    return handler::resultWritten(context, __func__, SCPI_ResultUInt32Base(context, percent, 10)) ? SCPI_RES_OK
                                                                                                  : SCPI_RES_ERR;
}

scpi_result_t KavriX_getDeviceArch(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    IKavriDeviceManager* device = handler::device(context);
    const sDevArch_t* row = device != nullptr ? device->getDeviceArch() : nullptr;
    // A null model would reach the %s of the line below, so such a row answers nothing.
    if (row == nullptr || row->model == nullptr) return SCPI_RES_ERR;
    // A row of no known family has no word to answer.
    if (row->devProdType < 0 || static_cast<size_t>(row->devProdType) >= kFamilies) {
        kavri::syslogMirror(LOG_ERR, "%s: model %s has no family (%d)", __func__, row->model, row->devProdType);
        return SCPI_RES_ERR;
    }
    char text[handler::kTextSize];
    // Example: model "X", 3000000000 Hz, 2 channels, USB, product 0x1a2b, vendor 0xc3d4, type 1
    // gives "X,3000,2,usb,1a2b,c3d4,benchtop". Any protocol other than DEV_USB is answered as
    // "spi", and hex has no prefix.
    std::snprintf(text, sizeof text, "%s,%u,%d,%s,%x,%x,%s", row->model,
                  static_cast<uint32_t>(row->maxFrequency / kHzPerMHz), static_cast<int>(row->channelsNo),
                  row->protocol == DEV_USB ? "usb" : "spi", static_cast<unsigned>(row->product),
                  static_cast<unsigned>(row->vendor), typeToStr[row->devProdType]);
    return handler::replyText(context, __func__, text) ? SCPI_RES_OK : SCPI_RES_ERR;
}

scpi_result_t KavriX_getDeviceOptTable(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    IKavriDeviceManager* device = handler::device(context);
    void* table = nullptr;
    size_t size = 0;
    if (device == nullptr) return SCPI_RES_ERR;
    // A failing call and a null table are refused alike, with DATA_CORRUPT and its text.
    if (device->GetOptionsTable(table, &size) != 0 || table == nullptr)
        return handler::refuse(context, __func__, SCPI_ERROR_DATA_CORRUPT, "Failed retrieving options table");
    // The table is live: another thread's rendering may be writing it.
    const std::vector<uint8_t> bytes = copyOptionTable(table, size);
    // A zero return means the library wrote nothing of the block, which is reported as too much
    // data.
    if (SCPI_ResultArbitraryBlock(context, bytes.data(), bytes.size()) == 0)
        return handler::refuse(context, __func__, SCPI_ERROR_TOO_MUCH_DATA, "copy binay data out failed");
    return SCPI_RES_OK;
}

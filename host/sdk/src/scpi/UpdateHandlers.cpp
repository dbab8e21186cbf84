// Module software and FPGA updates: a block sent over SCPI is stored under its fixed name and
// exactly that file is pushed, under the update lock, so a package the maintenance server
// stages meanwhile is neither taken nor lost. The GUI's update reboots the host only after a
// push every module accepted.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "LocalHandler.h"
#include "instrument_sdk/ModuleUpdate.h"
#include "instrument_sdk/ScpiHandlers.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "shellcmd/privileged.h"
#include "sim_env/sim_env.h"

using namespace OrvakElec::Kavri;

namespace {

// Text pushed into the SCPI error queue when a software push fails; the GUI update and the block
// upload share it, so both report the same message.
constexpr const char* kSoftwareFailed = "Failed to update software";
// Text pushed into the SCPI error queue when the FPGA image push fails.
constexpr const char* kFpgaFailed = "Failed to update fpga";

// The block, created or truncated; a link or folder at the name is not written through.
bool store(const std::string& path, const char* data, size_t length)
{
    // O_TRUNC drops any longer old content, and O_NOFOLLOW makes the open fail when the final name
    // is a symbolic link. Mode 0644 applies only when the file is created.
    kavri::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    // close is checked because a write error can surface only there. release hands the descriptor
    // to close so UniqueFd does not close it a second time; on earlier failure the destructor
    // closes it.
    return fd && kavri::writeFully(fd.get(), data, length) && ::close(fd.release()) == 0;
}

// Lets one store-and-push routine serve both packages: the member-function pointer selects which
// Scpi_Kavrix push runs on the stored path.
struct Upload {
    const char* fileName;
    bool (Scpi_Kavrix::*push)(const std::string&);
    const char* errorText;
    const char* logLine;
};

scpi_result_t storeAndPush(scpi_t* context, const char* name, const Upload& upload)
{
    const char* data = nullptr;
    size_t length = 0;
    // A block of length zero counts as a parse failure, just like a missing or unreadable block.
    if (!SCPI_ParamArbitraryBlock(context, &data, &length, true) || data == nullptr || length == 0) {
        constexpr char kParsing[] = "Parsing failed";
        SCPI_ErrorUpdateEx(context, kParsing, sizeof kParsing - 1);
        kavri::syslogMirror(LOG_ERR, "%s: data %s, data_len = %u. aborting.\n", name, data != nullptr ? "ok" : "null",
                            static_cast<unsigned>(length));
        return SCPI_RES_ERR;
    }
    if (!handler::noParameterLeft(context, name)) return SCPI_RES_ERR;
    char path[256];
    const int written =
        std::snprintf(path, sizeof path, "%s/%s", kavri::update::updateFolder().c_str(), upload.fileName);
    // The lock is taken before storing and held through the push, so writing the file and pushing
    // it form one critical section.
    const std::lock_guard<std::mutex> lock(kavri::update::updateLock());
    if (written <= 0 || static_cast<size_t>(written) >= sizeof path || !store(path, data, length)) {
        kavri::syslogMirror(LOG_ERR, "Failed to save file\n");
        return SCPI_RES_ERR;
    }
    Scpi_Kavrix* kavrix = handler::manager(context);
    // With no manager the block stays stored, is not pushed, and the command still succeeds.
    if (kavrix == nullptr) return SCPI_RES_OK;
    if (!(kavrix->*upload.push)(path)) {
        SCPI_ErrorPushEx(context, SCPI_ERROR_TOO_MUCH_DATA, upload.errorText, std::strlen(upload.errorText));
        kavri::syslogMirror(LOG_ERR, upload.logLine, name);
        return SCPI_RES_ERR;
    }
    return SCPI_RES_OK;
}

}  // namespace

// Reads no block: it calls sendSoftwareUpdate, and the host reboots only if that call succeeds.
scpi_result_t KavriX_internalSWUpdate(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    Scpi_Kavrix* kavrix = handler::manager(context);
    if (kavrix == nullptr) return SCPI_RES_ERR;
    if (!kavrix->sendSoftwareUpdate()) {
        SCPI_ErrorPushEx(context, SCPI_ERROR_TOO_MUCH_DATA, kSoftwareFailed, std::strlen(kSoftwareFailed));
        kavri::syslogMirror(LOG_ERR, "%s: Failed to update kavrix software\n", __func__);
        return SCPI_RES_ERR;
    }
    // Modules are told to restart first, then disks are synced so stored files reach storage
    // before the reboot.
    kavrix->sendDeviceRestart();
    kavri::priv::syncDisks();
    // A failed reboot is only logged; the command still returns success.
    if (kavri::priv::reboot() != 0) kavri::syslogMirror(LOG_ERR, "Failed rebooting the device\n");
    return SCPI_RES_OK;
}

scpi_result_t KavriX_softwareUpdate(scpi_t* context)
{
    return storeAndPush(
        context, __func__,
        {SW_UPD_PKG, &Scpi_Kavrix::sendSoftwarePackage, kSoftwareFailed, "%s: Failed to update kavrix software\n"});
}

scpi_result_t KavriX_fpgaUpdate(scpi_t* context)
{
    return storeAndPush(context, __func__,
                        {FPGA_UPD_PKG, &Scpi_Kavrix::sendFpgaImage, kFpgaFailed, "%s: Failed to update kavrix fpga\n"});
}

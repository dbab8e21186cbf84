// fw_installer: started by "kavri-upgrade.service" after the maintenance server staged a host
// release; installs it with retries, swaps the marks and reboots. No arguments, no
// configuration: it reports to syslog and, for two lines, to standard output.
// KAVRI_SIM_FAIL areas of its own: mark:delete and mark:empty, the release mark cannot be
// deleted or emptied after an installation.
#include "fw_installer.h"
#include "release_mark.h"

#include "host_utils/kavri_fs_utils.h"
#include "sim_env/sim_env.h"
#include "sim_env/sim_fail.h"

#include <syslog.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kVersion = "1.0.13";
constexpr int kPasses = 10;

enum class Pass {
    Waited,     // no mark
    Failed,     // the mark was refused or its script failed; it stays for the next pass
    Installed,  // installed, marks swapped, but the reboot failed
    Rebooted,   // the host goes down
    Stuck,      // installed, but the mark could neither be deleted nor emptied
};

struct Run {
    KavriFSUtils* files = KavriFSUtils::getInstance();
    std::string initMark = kavri::builtinPath(KAVRI_SW_UPDATE_FILE_INIT);
    std::string deleteMark = kavri::builtinPath(KAVRI_SW_UPDATE_FILE_DELETE);
    bool stoppedService = false;
    bool installed = false;
};

// The init mark goes after a success; where it cannot, an empty mark still means "nothing
// staged", so the release is never installed twice.
bool clearInitMark(Run& run)
{
    if (!kavri::simFailure("mark", "delete") && run.files->delete_file(run.initMark.c_str())) return true;
    kavri::syslogMirror(LOG_ERR, "[upgrade FW service]:main cannot delete %s, emptying it", run.initMark.c_str());
    if (!kavri::simFailure("mark", "empty") && run.files->createFileName(run.initMark.c_str())) return true;
    kavri::syslogMirror(
        LOG_ERR, "[upgrade FW service]:main cannot empty %s either: stopping, the release is not installed again",
        run.initMark.c_str());
    return false;
}

Pass installPass(Run& run)
{
    const uint32_t length = run.files->getFileLen(run.initMark.c_str());
    if (length == 0) {
        pauseBetweenSteps();
        return Pass::Waited;
    }
    kavri::syslogMirror(LOG_INFO, "[upgrade FW service]:main the file upgrade %s exist.", run.initMark.c_str());
    const fw_installer::ReleaseMark mark =
        fw_installer::readReleaseMark(run.initMark, length, kavri::builtinPath(SOFT_UPDATE_PATH));
    kavri::syslogMirror(LOG_INFO, "[upgrade FW service]:main upgrade file lline is %s",
                        fw_installer::printable(mark.folder).c_str());
    if (!mark.refusal.empty()) {
        // Nothing is stopped or run for it; it counts as a failed attempt.
        kavri::syslogMirror(LOG_ERR, "[upgrade FW service]:main release folder refused: %s", mark.refusal.c_str());
        pauseBetweenSteps();
        return Pass::Failed;
    }

    kavri::syslogMirror(LOG_INFO, "[upgrade FW service]:serviceKavrixStartStop stop KavriX service");
    if (serviceKavrixStartStop() == 0) run.stoppedService = true;
    const int status = service_install_release(mark.folder);
    if (status != 0) {
        kavri::syslogMirror(
            LOG_INFO, "[upgrade FW service]:main install_release Script execution status=%d failed !!!\n", status);
        kavri::syslogMirror(LOG_INFO,
                            "[upgrade FW service]:main the system FW is NOT UPGRADED and kepp the old verion !!!\n");
        kavri::syslogMirror(LOG_INFO,
                            "[upgrade FW service]:main restart the device and check if old verion is uploaded !!!\n");
        return Pass::Failed;
    }
    run.installed = true;
    if (!clearInitMark(run)) return Pass::Stuck;
    kavri::syslogMirror(LOG_INFO,
                        "[upgrade FW service]:main upgrade_init_done is exist so clean old download FW files");
    run.files->createFileName(run.deleteMark.c_str());
    run.files->writeTxtLineToFile(run.deleteMark.c_str(), UPGRADE_DELETE_MARK_TEXT);
    kavri::syslogMirror(LOG_INFO, "[upgrade FW service]:main upgrade_init_done is deleted so wait for next upgrade !!");
    return service_reboot_device() == 0 ? Pass::Rebooted : Pass::Installed;
}

}  // namespace

int main()
{
    if (!kavri::requireRoot("fw_installer")) return 1;
    init_upgrade_logger();

    std::printf("[upgrade FW service] upgrade fw service version %s\n", kVersion);
    kavri::syslogMirror(LOG_INFO, "[upgrade FW service] upgrade fw service version %s", kVersion);
    kavri::syslogMirror(LOG_INFO,
                        "[upgrade FW service] upgrade fw service main loop is started and wait for service upgrade "
                        "command");
    const int device_type = service_get_device_type();
    const char* family = devTypeStr[device_type];
    std::printf("[upgrade FW service]: %s device type\n", family);
    std::fflush(stdout);
    kavri::syslogMirror(LOG_INFO, "[upgrade FW service]: %s device type", family);

    Run run;
    if (run.files->getFileLen(run.deleteMark.c_str()) != 0) {
        kavri::syslogMirror(LOG_INFO, "[upgrade FW service]: remove %s version new installation files", family);
        service_delete_prev_fw_version(device_type);
        run.files->delete_file(run.deleteMark.c_str());
    }

    for (int retry = kPasses; retry > 0; --retry) {
        const Pass pass = installPass(run);
        if (pass == Pass::Rebooted) return 0;
        if (pass == Pass::Stuck) break;
    }
    // The old software stays: the instrument keeps its service.
    if (run.stoppedService && !run.installed) serviceKavrixStart();
    return 0;
}

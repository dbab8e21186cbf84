/*
 * Carries out the installer's single steps: stopping or starting the host service unit, running a
 * release's install script, syncing and rebooting, and emptying the previous installation's module
 * and family folders. Each step logs its outcome through syslogMirror and returns 0 on success.
 * The helpers in the unnamed namespace list a folder's visible entries and remove them as a
 * shell's rm would, giving status 1 when any entry stays. The waits between steps can be shortened
 * through test seams.
 */
#include "fw_installer.h"

#include "host_utils/kavri_fs_utils.h"
#include "shellcmd.h"
#include "shellcmd/privileged.h"
#include "sim_env/sim_env.h"
#include "sim_env/test_seam.h"

#include <dirent.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Indexed by eDeviceBoardType and sized eDevice_Unknown, so eDevice_Unknown has no entry and an
// index must be range-checked first.
const char* const devTypeStr[eDevice_Unknown] = {"portable", "benchtop", "qtw4000"};

namespace {

using std::chrono::milliseconds;

const char* okOrFailed(int status)
{
    return status == 0 ? "OK" : "failed";
}

struct FolderCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The entries a shell's "*" would name in the folder: every name but the hidden ones. False
// when the folder cannot be read.
bool visibleEntries(const std::string& folder, std::vector<std::string>& paths)
{
    const std::unique_ptr<DIR, FolderCloser> dir(::opendir(folder.c_str()));
    if (!dir) return false;
    // The leading-dot test skips "." and ".." along with hidden names, so the walk never names the
    // folder itself or its parent.
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] != '.') paths.push_back(folder + "/" + entry->d_name);
    }
    return true;
}

// A folder itself; a link to one is not.
bool isFolder(const std::string& path)
{
    struct stat info {};
    // lstat, not stat: a link to a folder reports as a link, so removeEntriesOf unlinks it instead
    // of emptying its target.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool unlinked(const std::string& path)
{
    // A name already gone (ENOENT) counts as removed, so an entry that vanishes between listing
    // and unlinking does not fail the step.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// The visible files of the folder ("rm -f <folder>/*": links go, folders stay and fail).
int removeFilesOf(const std::string& folder)
{
    std::vector<std::string> entries;
    if (!visibleEntries(folder, entries)) return 1;
    int status = 0;
    for (const std::string& path : entries) {
        // The loop goes on after a failure so every removable file still goes; a subfolder stays
        // and only sets status 1.
        if (isFolder(path) || !unlinked(path)) status = 1;
    }
    return status;
}

// Every visible entry of the folder with all it holds ("rm -rf <folder>/*"), never following
// a link.
int removeEntriesOf(const std::string& folder)
{
    std::vector<std::string> entries;
    if (!visibleEntries(folder, entries)) return 1;
    KavriFSUtils* files = KavriFSUtils::getInstance();
    int status = 0;
    for (const std::string& path : entries) {
        // A folder is emptied first; if that fails rmdir is not tried, and the folder stays with
        // status 1.
        const bool removed = isFolder(path)
                                 ? files->delete_files_in_dir(path.c_str()) == 0 && ::rmdir(path.c_str()) == 0
                                 : unlinked(path);
        if (!removed) status = 1;
    }
    return status;
}

std::string rebootFailureText(int status)
{
    // Negative means the command never ran; otherwise it is the exit status, e.g. 1 gives "the
    // reboot command ended with status 1".
    return status < 0 ? "the reboot could not be started"
                      : "the reboot command ended with status " + std::to_string(status);
}

}  // namespace

void init_upgrade_logger()
{
    ::openlog("kavri_service_log", LOG_PID | LOG_CONS | LOG_NDELAY, LOG_LOCAL1);
    // The user facility at error level: the start stands out in the log.
    kavri::syslogMirror(LOG_USER | LOG_ERR, "Kavri service started");
}

void pauseBetweenSteps()
{
    std::this_thread::sleep_for(kavri::testSeamMs("FW_INSTALLER_WAIT", milliseconds(2000)));
}

int serviceKavrixStartStop()
{
    const int result = run_system_cmd("sudo systemctl stop kavri.service");
    kavri::syslogMirror(LOG_INFO, "[upgrade FW service]: kavri.service stop command %s", okOrFailed(result));
    return result;
}

int serviceKavrixStart()
{
    const int result = run_system_cmd("sudo systemctl start kavri.service");
    kavri::syslogMirror(result == 0 ? LOG_INFO : LOG_ERR,
                        "[upgrade FW service]: no release installed; kavri.service start command %s",
                        okOrFailed(result));
    return result;
}

int service_install_release(std::string release)
{
    // One trailing slash goes, so "/up/rel/" becomes "/up/rel" and the logged "%s/%s" script path
    // has no doubled slash.
    if (!release.empty() && release.back() == '/') release.pop_back();
    kavri::syslogMirror(LOG_INFO, "[upgrade FW service]:service_install_release %s/%s %s", release.c_str(),
                        kavri::priv::kReleaseScript, release.c_str());
    const int status = kavri::priv::runReleaseScript(release);
    kavri::syslogMirror(LOG_INFO, "[upgrade FW service]: install_release %s!", status == 0 ? "successfull" : "failed");
    pauseBetweenSteps();
    return status;
}

int service_reboot_device()
{
    kavri::syslogMirror(LOG_INFO, "[upgrade FW service] beginning reboot sequence");
    kavri::priv::syncDisks();
    // 5000 ms unless the FW_INSTALLER_REBOOT seam sets another wait.
    std::this_thread::sleep_for(kavri::testSeamMs("FW_INSTALLER_REBOOT", milliseconds(5000)));
    kavri::syslogMirror(LOG_INFO, "[upgrade FW service] rebooting now");
    const int status = kavri::priv::reboot();
    if (status == 0) return 0;
    kavri::syslogMirror(LOG_ERR, "[upgrade FW service] reboot failed: %s", rebootFailureText(status).c_str());
    return -1;
}

int service_get_device_type()
{
    // The family is fixed, so main's devTypeStr lookup always has a valid index.
    return eDevice_Portable;
}

int service_delete_prev_fw_version(int device_type)
{
    // Any type outside the table, eDevice_Unknown included, gives a null family instead of reading
    // past devTypeStr.
    const char* family = device_type >= 0 && device_type < eDevice_Unknown ? devTypeStr[device_type] : nullptr;
    kavri::syslogMirror(LOG_INFO, "[upgrade FW service]: remove all KavriX module(s) last installation data files");
    const int moduleStatus = removeFilesOf(kavri::builtinPath(KAVRIX_SW_UPDATE_PATH));
    kavri::syslogMirror(LOG_INFO, "[upgrade FW service]: remove all KavriX module(s) %s!", okOrFailed(moduleStatus));
    pauseBetweenSteps();

    // An unknown family has no folder to empty.
    const int familyStatus = family ? removeEntriesOf(kavri::builtinPath(std::string(SOFT_UPDATE_PATH) + family)) : 1;
    kavri::syslogMirror(LOG_INFO, "[upgrade FW service]: clean %s old installation files: %s",
                        family ? family : "(unknown)", okOrFailed(familyStatus));
    pauseBetweenSteps();
    // Only the family folder decides: device_type 3 gives a null family, familyStatus 1 and -1,
    // whatever the module folder's result was.
    return familyStatus == 0 ? 0 : -1;
}

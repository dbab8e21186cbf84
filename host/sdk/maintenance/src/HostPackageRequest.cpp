// The host package path of the maintenance server: the "MXSU" request, the package transfer,
// the staging for the firmware installer, the clean-up after an install and the start of the
// upgrade service.
#include "CUdpServer.h"
#include "PeerText.h"

#include "HostPackage.h"
#include "MaintTimeouts.h"
#include "instrument_sdk/IKavriDeviceManager.h"
#include "instrument_sdk/ModuleUpdate.h"
#include "instrument_sdk/Scpi_Kavrix.h"

#include "host_utils/kavri_fs_utils.h"
#include "host_utils/package_checks.h"
#include "maint/block_transfer.h"
#include "maint/transfer_requests.h"
#include "posix/atomic_file.h"
#include "shellcmd/privileged.h"
#include "sim_env/sim_env.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace OrvakElec::Kavri {

// The staging folder's subfolder where the package is received, unpacked and searched; it also
// names the archive in the extraction log.
const char* devicePath = "host_sw";

namespace {

namespace maint = kavri::maint;
using namespace host_package;
using std::chrono::milliseconds;

constexpr const char* kUpgradeUnit = "kavri-upgrade.service";
// Blocks are gathered before they are written, so a package costs few writes and one sync.
constexpr size_t kWriteBuffer = 256 * 1024;

// Address and port stay in network byte order as the socket gives them, so the transfer can
// compare each sender with the peer it is pinned to.
maint::Peer peerOf(const sockaddr_in& address)
{
    return {address.sin_addr.s_addr, address.sin_port};
}

// Milliseconds are split into seconds and microseconds. For example, 1500 ms gives 1 s and 500000
// µs. A failure of setsockopt is ignored.
void setReceiveTimeout(int socket, milliseconds wait)
{
    timeval timeout{};
    timeout.tv_sec = time_t(wait.count() / 1000);
    timeout.tv_usec = suseconds_t((wait.count() % 1000) * 1000);
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

// The package file: written through a buffer into a replacement that takes the package's name
// only when the transfer finishes, so an unfinished transfer never stands there.
class PackageFile {
public:
    bool open(const char* path)
    {
        m_path = path;
        m_buffer.reserve(kWriteBuffer);
        return restart();
    }
    // Back to an empty file.
    bool restart()
    {
        // Emptying the buffer and beginning a new replacement drops every byte of the earlier
        // attempt, which a restarted transfer needs.
        m_buffer.clear();
        kavri::ReplaceOptions options;
        options.mode = 0644;
        return m_file.begin(m_path, options).ok();
    }
    bool append(const uint8_t* data, size_t size)
    {
        // The buffer is written out before it would exceed 256 KiB. With 250 KiB held, an 8 KiB
        // block first writes the 250 KiB and then starts a new buffer.
        if (m_buffer.size() + size > kWriteBuffer && !flush()) return false;
        m_buffer.insert(m_buffer.end(), data, data + size);
        return true;
    }
    // The last buffered bytes are written before the commit, which is the only step that puts the
    // file under the package's name.
    bool finish() { return flush() && m_file.commit().ok(); }

private:
    bool flush()
    {
        // The buffer is emptied even when the write fails; the caller ends the transfer on the
        // false result.
        const bool written = m_file.write(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
        return written;
    }

    std::string m_path;
    kavri::StreamingReplacement m_file;
    std::vector<uint8_t> m_buffer;
};

std::string stagingPath(const char* part = "")
{
    // part is appended with no separator, so callers pass a name that starts where the folder
    // ends; the default gives the staging folder itself.
    return kavri::builtinPath(SOFT_UPDATE_PATH) + part;
}

}  // namespace

// The receive time-out is the smaller of 5 s and the idle limit, so the idle and exit checks in
// ReceivePackage run at least that often. An idle limit of 2 s gives a 2 s wait, and one of 30 s
// gives 5 s.
int CUdpServer::RecvFirmwareFileFromMXUpdateTool(const char* path, const sockaddr_in& owner)
{
    kavri::syslogMirror(LOG_INFO, "RecvFirmwareFileFromMXUpdateTool start");
    const milliseconds idle = maintIdleLimit();
    setReceiveTimeout(m_hSocket, std::min<milliseconds>(std::chrono::seconds(RECV_TIMEOUT_S), idle));
    const int result = ReceivePackage(path, owner, idle);
    // The dispatcher goes back to its own time-out.
    setReceiveTimeout(m_hSocket, milliseconds(TIMEOUT_MS));
    return result;
}

// Returns 0 once the transfer finishes and the file is committed. It returns -1 on a socket error,
// a file error, a transfer that is too large, a server stop or an idle end.
int CUdpServer::ReceivePackage(const char* path, const sockaddr_in& owner, milliseconds idle)
{
    PackageFile file;
    if (!file.open(path)) {
        kavri::syslogMirror(LOG_INFO, "cannot open %s for writing", path);
        return -1;
    }
    maint::TransferConfig config;
    config.opcode = maint::Opcode::SoftwareArchive;
    config.profile = maint::TransferProfile::HostPackage;
    config.maxBytes = uint32_t(maint::kTransferMaxBytes);
    // The transfer stays with the sender of the request; the idle end below closes it first.
    config.idleLimit = maint::Clock::duration::max();
    maint::BlockTransfer transfer(config);
    // The transfer is pinned to the requesting peer's address and port from the start.
    transfer.restart(peerOf(owner), maint::Clock::now());
    auto lastAccepted = maint::Clock::now();

    for (;;) {
        uint8_t bytes[maint::kPacketLength];
        sockaddr_in sender{};
        socklen_t senderSize = sizeof sender;
        const ssize_t received =
            ::recvfrom(m_hSocket, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
        // A time-out or an interrupted call is not an error: it falls through to the exit and idle
        // checks below.
        if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            kavri::syslogMirror(LOG_INFO, "recv error (%s)", std::strerror(errno));
            return -1;
        }
        const auto now = maint::Clock::now();
        if (received >= 0) {
            const maint::Datagram d = maint::decodeDatagram(bytes, size_t(received));
            const maint::TransferStep step = transfer.receive(d, peerOf(sender), now);
            bool fileOk = true;
            switch (step.action) {
            case maint::TransferAction::Ignore:
                break;
            case maint::TransferAction::Restart:
                // A restart from the peer empties the file and counts as activity for the idle
                // limit.
                fileOk = file.restart();
                lastAccepted = now;
                break;
            case maint::TransferAction::Abort:
                kavri::syslogMirror(LOG_ERR, "[CUdpServer] package transfer from %s ended at block %u: too large",
                                    peerText(sender).c_str(), unsigned(step.block));
                return -1;
            case maint::TransferAction::Store:
                // When openTarget is set, the file is emptied before this first block is appended;
                // only step.size bytes of the packet are written.
                fileOk = (!step.openTarget || file.restart()) && file.append(d.packet.data, step.size);
                lastAccepted = now;
                break;
            case maint::TransferAction::Finish:
                // A finish can also open the target, for example for a package with no data
                // blocks, so an empty file is committed then.
                fileOk = (!step.openTarget || file.restart()) && file.finish();
                break;
            }
            // Any file failure ends the transfer, and an uncommitted replacement never takes the
            // package's name.
            if (!fileOk) {
                kavri::syslogMirror(LOG_ERR, "[CUdpServer] cannot write %s: %s", path, std::strerror(errno));
                return -1;
            }
            // The reply goes to the sender of this datagram through the shared buff, and for a
            // finish it is sent before returning, so the tool gets its last answer.
            if (step.reply) {
                buff = *step.reply;
                SendReply(sender);
            }
            if (step.action == maint::TransferAction::Finish) {
                kavri::syslogMirror(LOG_INFO, "firmware download complete (%u blocks)", unsigned(step.block));
                return 0;
            }
        }
        // A server stop is seen after at most one receive time-out.
        if (m_bTimeToExit) {
            kavri::syslogMirror(LOG_INFO, "[CUdpServer] package transfer stopped with the server");
            return -1;
        }
        // lastAccepted moves only on Restart and Store, so ignored datagrams, such as those from
        // other peers, do not keep the transfer alive.
        if (now - lastAccepted >= idle) {
            kavri::syslogMirror(LOG_ERR, "[CUdpServer] package transfer from %s idle for %lld ms; given up",
                                peerText(owner).c_str(), static_cast<long long>(idle.count()));
            return -1;
        }
    }
}

int64_t CUdpServer::HostPackageRequest(const sockaddr_in& sender)
{
    // Without a device handler the type is InvalidDevice, and the request fails unless familyKeys
    // has an entry for that value.
    const int deviceType = devDevHandler ? devDevHandler->device_type_product : int(InvalidDevice);
    const FamilyKeys* family = familyKeys(deviceType);
    if (family == nullptr) {
        kavri::syslogMirror(LOG_ERR, "invalid deviceType=%d", deviceType);
        return IF_FAILED;
    }
    kavri::syslogMirror(LOG_INFO, "[CUdpServer] MXSU - program download mode non kavriX");
    const std::string senderText = peerText(sender);
    const std::string location = stagingPath(devicePath);
    const std::string packageFile = location + "/" + SOFT_PACKAGE;

    // The header-only acknowledgement of block 1 with size 0 answers the request before any
    // staging work, so the tool can start sending blocks.
    maint::setBlock(buff.packet, 1);
    maint::setSize(buff.packet, 0);
    buff.length = maint::FRMHEADERLEN;
    SendReply(sender);
    kavri::syslogMirror(LOG_INFO, "[CUdpServer] ACK MXSU header -> blk=1");
    kavri::syslogMirror(LOG_INFO, "[CUdpServer] MXSU from %s: receiving a host package", senderText.c_str());

    // A clean-up started at construction finishes before anything is staged again.
    if (m_upgradeFileCleanupThread.joinable()) m_upgradeFileCleanupThread.join();
    // The folder is created or re-owned before it is emptied, so the transfer below always has a
    // place to write.
    makeOwnedFolder(location);
    // Nothing of an earlier package may be taken for part of this one.
    KavriFSUtils::getInstance()->delete_files_in_dir(location.c_str());

    // The receive result is kept in the member, even when it is a failure.
    m_recvFW_file_download_status = RecvFirmwareFileFromMXUpdateTool(packageFile.c_str(), sender);
    if (m_recvFW_file_download_status != 0) {
        kavri::syslogMirror(LOG_ERR, "Firmware file receive failed");
        return IF_FAILED;
    }
    std::string why;
    // The archive passes the package checks while it is unpacked; a refusal is logged with the
    // peer and ends the request.
    const bool unpacked = kavri::package::unpackArchive(packageFile, location, why);
    if (!unpacked)
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] package from %s refused: %s", senderText.c_str(), why.c_str());
    kavri::syslogMirror(LOG_INFO, "Extraction software_update.tar.gz %s", unpacked ? "success" : "failure");
    if (!unpacked) return IF_FAILED;

    // The firmware folder, then the module package and the host firmware archive inside it, are
    // found in that order, each one without following links.
    const std::string firmwareFolder = findEntry(location, family->pre_name, EntryKind::Folder);
    if (firmwareFolder.empty()) {
        kavri::syslogMirror(LOG_ERR, "Could not find extracted FW directory containing %s in %s", family->pre_name,
                            location.c_str());
        return IF_FAILED;
    }
    kavri::syslogMirror(LOG_INFO, "Found FW directory: %s", firmwareFolder.c_str());
    const std::string modulePackage = findEntry(firmwareFolder, MODULE_PACKAGE_KEY, EntryKind::File);
    if (modulePackage.empty()) {
        kavri::syslogMirror(LOG_ERR, "Could not find zrx_module file in %s", firmwareFolder.c_str());
        return IF_FAILED;
    }
    // The host firmware is found and checked before any module is touched; it is removed
    // again when the modules do not take their package.
    const std::string firmwareArchive = findEntry(firmwareFolder, family->readFolder, EntryKind::File);
    if (firmwareArchive.empty()) {
        kavri::syslogMirror(LOG_ERR, "Could not find %s file in %s", family->readFolder, firmwareFolder.c_str());
        return IF_FAILED;
    }
    kavri::syslogMirror(LOG_INFO, "Found device FW file: %s", firmwareArchive.c_str());
    std::vector<std::string> released;
    // released collects what this archive put in place, so a later failure can remove exactly
    // those entries.
    const bool extracted = kavri::package::unpackArchive(firmwareArchive, firmwareFolder, released, why);
    if (!extracted)
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] firmware archive from %s refused: %s", senderText.c_str(),
                            why.c_str());
    kavri::syslogMirror(LOG_INFO, "%s Extraction %s", devicePath, extracted ? "success" : "failure");
    if (!extracted) return IF_FAILED;
    const std::string release = firmwareFolder + "/" + RELEASE_FOLDER;
    // The release folder must be a folder itself; a link to one is refused.
    if (!isFolder(release)) {
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] the firmware archive holds no release folder %s", release.c_str());
        kavri::package::removeUnpacked(released);
        return IF_FAILED;
    }
    // The module package is pushed only after the host release is found. A refused push removes
    // the unpacked host firmware, so no half release stays.
    if (!StageModulePackage(modulePackage)) {
        kavri::package::removeUnpacked(released);
        return IF_FAILED;
    }
    // The install marker is written last, so the installer is pointed only at a release whose
    // module package was pushed.
    createNewParent(release);
    kavri::syslogMirror(LOG_NOTICE, "[CUdpServer] MXSU from %s: release %s staged for install", senderText.c_str(),
                        release.c_str());
    return IF_SUCCESS_RECV_FIRMWARE;
}

bool CUdpServer::StageModulePackage(const std::string& modulePackage)
{
    const std::string moduleFolder = kavri::builtinPath(SW_UPDATE_PATH_KAVRIX);
    // The update folder is shared with the SCPI uploads: what is copied is what is pushed.
    const std::lock_guard<std::mutex> lock(kavri::update::updateLock());
    makeOwnedFolder(moduleFolder);
    kavri::syslogMirror(LOG_INFO, "copy %s %s/", modulePackage.c_str(), moduleFolder.c_str());
    std::string copied;
    std::string why;
    if (!copyInto(modulePackage, moduleFolder, copied, why)) {
        kavri::syslogMirror(LOG_ERR, "File copy failed: %s", modulePackage.c_str());
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] %s", why.c_str());
        return false;
    }
    kavri::syslogMirror(LOG_INFO, "File copied successfully");
    // The modules are given the copied path in the shared update folder, not the path in the
    // unpacked tree.
    if (!Scpi_Kavrix::getInstance()->sendSWUpdateToKavriX(copied)) {
        kavri::syslogMirror(LOG_ERR, "KavriX software update failed. Skip restart.");
        return false;
    }
    return true;
}

void CUdpServer::createNewParent(std::string releaseDirectory)
{
    const std::string marker = kavri::builtinPath(KAVRI_SW_UPDATE_FILE_INIT);
    KavriFSUtils* files = KavriFSUtils::getInstance();
    // The marker receives the release folder's path as a line of text; the result of the write is
    // not checked.
    files->writeTxtLineToFile(marker.c_str(), releaseDirectory.c_str());
}

void CUdpServer::CleanUpgrdaeFW_Files()
{
    const std::string mark = kavri::builtinPath(KAVRI_SW_UPDATE_FILE_DELETE);
    // Nothing starts when the delete mark's length reads as 0 or when an earlier clean-up thread
    // has not been joined.
    if (KavriFSUtils::getInstance()->getFileLen(mark.c_str()) == 0 || m_upgradeFileCleanupThread.joinable()) return;
    kavri::syslogMirror(LOG_INFO, "[CUdpServer::CleanUpgrdaeFiles] upgrade_clean_files_objects thread start");
    // Joined by the destructor, or by a package request that comes first.
    m_upgradeFileCleanupThread = std::thread(&CUdpServer::upgrade_clean_files_objects, this);
}

int CUdpServer::upgrade_clean_files_objects(void*)
{
    // The update lock keeps this removal from running while a module package is being copied or
    // pushed.
    const std::lock_guard<std::mutex> lock(kavri::update::updateLock());
    kavri::syslogMirror(LOG_INFO, "[upgrade service]: Removing installation files");
    KavriFSUtils* files = KavriFSUtils::getInstance();
    if (files->delete_files_in_dir(stagingPath().c_str()) < 0)
        kavri::syslogMirror(LOG_ERR, "[upgrade service]: software cleanup failed");
    else
        kavri::syslogMirror(LOG_INFO, "[upgrade service]: software cleanup OK");
    // A delete mark still present after the removal is logged as a failed clean-up. The thread
    // returns 0 in every case.
    if (files->ifFileExists(kavri::builtinPath(KAVRI_SW_UPDATE_FILE_DELETE).c_str()))
        kavri::syslogMirror(LOG_ERR, "[upgrade service]: delete mark found. failed to cleanup files");
    return 0;
}

void CUdpServer::launch_fw_installer()
{
    // A status of -1 means the fork failed and 1 to 127 is an exit code. Every other status is
    // logged as a launch, so 0 and 130 both count as launched.
    const int status = kavri::priv::systemctl("start", kUpgradeUnit);
    if (status == -1) {
        kavri::syslogMirror(LOG_ERR, "Failed to fork for upgrade service");
    } else if (status > 0 && status < 128) {
        kavri::syslogMirror(LOG_ERR, "Upgrade service exited with code %d", status);
    } else {
        // 128 + n: the command was ended by signal n.
        kavri::syslogMirror(LOG_INFO, "Upgrade service launched successfully");
    }
}

}  // namespace OrvakElec::Kavri

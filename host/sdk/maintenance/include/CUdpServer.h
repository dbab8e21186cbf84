// The host's end of the maintenance protocol: one server per device model, a UDP socket on
// port 7502 and one server thread that receives one request at a time and answers it
// ("MXID" identity, "MXIP" network settings, "MXOT" factory data and options, "MXCT" the
// option table; "MXSU" and "MXPD" start the long exchanges of a host package and an FPGA
// image). Packets are read and built only through the maintenance codec (maint/).
//
// Where it binds: the given address on the board; in simulation (KAVRI_SIMULATION=1) "any"
// means the host address <subnet>.0.1. The MAC address it answers for is read through the
// privileged layer (sysfs under KAVRI_ROOT in simulation) and stays 02:A7:5C:00:00:00 when
// the query fails.
//
// Beyond the plain protocol the server
//  - answers nothing to datagrams shorter than the 22-byte header and uses only the rows that
//    lie wholly inside the datagram;
//  - stores an "MXIP" or "MXOT" row only when its value passes the check of its field
//    (addresses, contiguous masks, host names, ports 1-65535, models of the models table,
//    at most 30 characters without control bytes); a refused row is logged with its sender
//    and stores nothing, the other rows still apply;
//  - logs every accepted change with its sender and persists each row under the device mutex;
//  - takes a host package only from the address and port that asked for it, gives the transfer
//    up after 60 s without an accepted block (its receive time-out back at 1 s afterwards),
//    unpacks it without a shell and refuses it before any module is touched when an archive
//    does not list cleanly or names, links or holds anything that does not belong in a release
//    (see HostPackage.h); the module package is staged and pushed under the update lock;
//  - joins its clean-up thread and closes its socket when it is destroyed.
#pragma once

#include "COSSemaphore.h"
#include "IfErrors.h"
#include "Intf.h"

#include "maint/packet.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace OrvakElec::Kavri {

class CPersistentData;
class IDeviceConnectionHandler;
class IKavriDeviceManager;
class RelaySockets;

using sock_t = int;

struct hwaddr_t {
    uint8_t b[6];
};

constexpr int UDP_PORT_CTRL = 7502;
constexpr const char* INTERFACE_NAME = "eth0";
constexpr unsigned long LOCAL_ADDR_DEF = 0;  // any local address
constexpr sock_t SOCKET_NONE = -1;
constexpr int SOCKET_ERROR = -1;
constexpr int RECV_BUF_SIZE = 2 * 1440;
constexpr int TIMEOUT_MS = 1000;  // receive time-out of the server socket
// The port text: at most 5 characters and the terminator.
constexpr size_t PORT_TEXT_SIZE = 6;
// The kernel's interface-name field keeps 15 characters.
constexpr size_t INTERFACE_NAME_MAX = 15;

// The MAC address answered for until an interface query succeeds.
constexpr hwaddr_t orvak_mac = {{0x02, 0xA7, 0x5C, 0x00, 0x00, 0x00}};

// The staging folder's sub-folder that receives a host package ("host_sw").
extern const char* devicePath;

// Logs the rows of a flash-parameter table, 32 bytes each; a trailing part is not logged.
void print_options(const char* table, unsigned size);

class CUdpServer {
public:
    // As the device models create it: with `startup` the socket is opened and bound at once;
    // the server thread starts in either case.
    CUdpServer(const char* eth_name, int port, IDeviceConnectionHandler* _devConnHandler,
               IKavriDeviceManager* _devDevHandler, unsigned long ip_addr, bool startup);
    // Without handlers: no clean-up check and no server thread.
    CUdpServer(const char* eth_name, int port, unsigned long ip_addr, bool startup);
    // Stops and joins the server thread (within one receive time-out), then closes the socket.
    virtual ~CUdpServer();
    CUdpServer(const CUdpServer&) = delete;
    CUdpServer& operator=(const CUdpServer&) = delete;

    virtual int GetState() const;
    // One request: received, accepted or dropped, answered. A code of IfErrors.h.
    virtual int64_t WaitForEvent();

    // `ip_addr` in network byte order (first octet in the low byte), 0 for any address.
    int Init(unsigned long ip_addr, int port, const char* eth_name);
    // LXI_SUCCESS or an LXI_ERROR_ code (as an int). A null address is any address; the port
    // is a number (with C prefixes: "0x10" is 16) or a service name of at most 5 characters.
    int Init(const char* ip_addr, const char* port, const char* eth_name);
    int Close();
    // The leading decimal number of the bound port's text; 0 when it has none.
    int GetPort() const;
    // Reads the interface's MAC into m_bHWaddr; a failed query leaves it as it was.
    void GetHWaddr(const char* eth_name);
    // Removes the files of an install that has finished (when the installer left its delete
    // mark), on a thread of its own that the destructor joins.
    void CleanUpgrdaeFW_Files();

protected:
    // The server thread, for subclasses that replace WaitForEvent: started after their own
    // construction and stopped before their destruction.
    void StartServerThread();
    void StopServerThread();
    // The server loop has ended (a closed socket, or an update that ends the service).
    bool ServerLoopEnded() const { return m_loopEnded; }
    // Handles the request in `buff` (received from `sender`); WaitForEvent after its receive.
    int64_t Dispatch(const sockaddr_in& sender);

    sock_t m_hSocket = SOCKET_NONE;
    int m_iError = int(LXI_SUCCESS);
    // The packet buffer: the request received last and the reply built in it.
    kavri::maint::Datagram buff{};
    hwaddr_t m_bHWaddr = orvak_mac;

private:
    void ThreadMain();
    static void _SignalHandler(int signal);
    int InitSocketAddrStruct(const char* ip_addr, const char* port, sockaddr_in* lpSA, const char* proto);
    // Sends `buff` to the sender; a refused or failed send is logged.
    void SendReply(const sockaddr_in& sender);
    // The settings store the requests read and write; null when there is none.
    CPersistentData* Store() const;
    // `buff` becomes the flash-parameter table reply (534 bytes).
    void PutParameterTable(CPersistentData& store);

    int64_t IdentityRequest(const sockaddr_in& sender);
    int64_t NetworkRequest(const sockaddr_in& sender, const std::string& senderText);
    int64_t OptionsRequest(const sockaddr_in& sender, const std::string& senderText);
    int64_t OptionTableRequest(const sockaddr_in& sender);
    int64_t HostPackageRequest(const sockaddr_in& sender);
    int64_t FpgaImageRequest(const sockaddr_in& sender);
    void launch_fw_installer();
    // A host package from `owner` into `path`: 0 when it arrived whole, -1 otherwise (the file
    // cannot be written, a receive failed, the transfer outgrew its cap, went idle or the
    // server stops). Datagrams of other senders and opcodes are dropped meanwhile.
    int RecvFirmwareFileFromMXUpdateTool(const char* path, const sockaddr_in& owner);
    int ReceivePackage(const char* path, const sockaddr_in& owner, std::chrono::milliseconds idle);
    // Copies the module package into the update folder and pushes that copy to the modules,
    // under the update lock; false (logged) when either fails.
    bool StageModulePackage(const std::string& modulePackage);
    // Names the release folder for the firmware installer.
    void createNewParent(std::string releaseDirectory);
    // The clean-up thread's body; the argument is not used.
    static int upgrade_clean_files_objects(void* server);

    char m_psPort[PORT_TEXT_SIZE] = {};
    int m_State = 0;
    int m_recvFW_file_download_status = -1;
    std::unique_ptr<COSSemaphore> m_pSharedDataAccess;
    IDeviceConnectionHandler* devConnHandler = nullptr;  // not owned; not used by the server
    IKavriDeviceManager* devDevHandler = nullptr;        // not owned
    std::atomic<bool> m_bTimeToExit{false};
    std::atomic<bool> m_loopEnded{false};
    std::thread m_udpDaemonThread;
    std::thread m_upgradeFileCleanupThread;
    // The FPGA relay's sockets, opened by the first stream (FpgaRelay.h).
    std::unique_ptr<RelaySockets> m_relaySockets;
};

}  // namespace OrvakElec::Kavri

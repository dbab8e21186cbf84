// module_udp_service: the RF module's end of the maintenance protocol on UDP port 7502
// (identity, network settings, options, software archive and FPGA image reception and
// burning). One thread, one datagram at a time; a burn blocks the service while it runs.
//
// Who is heard: on the instrument every address (the module's network is its internal USB
// link); in simulation only the USB link address of flash.inf (slot U), which must be a
// loopback address outside the board build. Every request that changes something is logged
// with its sender, and each block transfer is pinned to the sender that opened it.
//
// Beyond the plain protocol the service
//  - answers nothing to datagrams shorter than their request needs (4 bytes for "MXID" and
//    "MXCT", the 22-byte header for the others), unknown opcodes and refused blocks;
//  - stores a slot only with a value flash.inf can hold (no "]" or control characters) and,
//    for the network letters, a dotted quad (a contiguous mask for N and X, none for an empty
//    J or K); other slots are ignored and logged, the rest of the request still applies;
//  - converts slot O of "MXOT" only when the request carries it;
//  - answers "MXID" with flash.inf as it is now (the default identity line when it cannot be
//    read), but keeps the last table read for "MXIP" and "MXOT"; with no flash.inf ever read,
//    leaves those two unanswered and changes nothing;
//  - keeps one transfer per opcode, caps an image at 3,145,728 bytes and an archive at
//    kArchiveMaxBytes while receiving, and receives the archive beside its name as a part
//    file that takes the name only when complete;
//  - checks an image that ends in a trailer (maint/fpga_image.h) against the board (letter Y
//    of flash.inf, 'B' without one, and the FPGA version register) before the SCPI server's
//    unit is stopped, and burns it without the trailer; a refused image is removed and
//    answered with the burn's error packet (`info` = the check's code), without a stop or a
//    burn. An image without a trailer is burned as it came.
#pragma once

#include "flash_inf_store.h"
#include "service_options.h"
#include "transfer_file.h"

#include "maint/maint.h"
#include "posix/unique_fd.h"
#include "stop_signal.h"

#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <string>

namespace udp_service {

// The service's files (taken under KAVRI_ROOT). The image is received in a folder of the
// service's own; the archive where the module's start-up takes it.
constexpr const char* kImageFolder = "/tmp/zrx_udp_service";
constexpr const char* kImageName = "fpga_upgrade.img";
constexpr const char* kArchiveFile = "/usr/local/kavri/upgrades/zrx_module_10.10.10.tar.gz";
// Largest software archive taken: 32 MiB.
constexpr std::uint32_t kArchiveMaxBytes = 32u * 1024 * 1024;
// A transfer belongs to its sender until the sender has been idle this long.
constexpr std::chrono::seconds kTransferIdleLimit{60};
// The board revision when flash.inf has no letter Y (the controller's own default).
constexpr char kDefaultBoardRevision = 'B';

class Reply;

class UdpService {
public:
    explicit UdpService(ServiceOptions options);

    // Reads flash.inf, aligns it with the active network settings and binds the socket.
    // False, with the reason printed, when the service cannot run.
    bool start();

    // Serves until a stop is asked for.
    void run(const module_server::StopSignal& stop);

private:
    void receiveOne();
    void handle(const kavri::maint::Datagram& d, Reply& reply);
    void identity(Reply& reply);
    void slotRequest(const kavri::maint::Datagram& d, Reply& reply);
    void transfer(const kavri::maint::Datagram& d, Reply& reply);
    void burnReceivedImage(const kavri::maint::Datagram& endAck, std::uint32_t total, Reply& reply);
    void alignWithActiveNetwork();
    bool bindSocket();

    ServiceOptions m_options;
    FlashInfStore m_store;
    kavri::UniqueFd m_socket;
    kavri::maint::BlockTransfer m_imageTransfer;
    kavri::maint::BlockTransfer m_archiveTransfer;
    TransferFile m_imageFile;
    TransferFile m_archiveFile;
};

}  // namespace udp_service

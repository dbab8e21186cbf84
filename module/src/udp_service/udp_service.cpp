/*
 * Runs the module's side of the maintenance protocol on one socket. start() reloads flash.inf,
 * aligns it with the live network settings, removes a leftover archive part file and binds. After
 * that, run() polls the socket and the stop descriptor. Each datagram is routed by handle() to the
 * identity, slot-request, option-table or transfer handlers. Slot requests change flash.inf only
 * through m_store.update callbacks. Transfers let a per-opcode BlockTransfer choose the step and a
 * TransferFile carry it out, and a finished image then goes through burnReceivedImage().
 */
#include "udp_service.h"

#include "flash_img.h"
#include "fpga_burn.h"
#include "network_config.h"
#include "reply.h"
#include "service_control.h"
#include "udp_log.h"

#include "devconfig/flash_inf.h"
#include "net_text/net_text.h"
#include "shellcmd/privileged.h"
#include "sim_env/sim_env.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace udp_service {

namespace {

namespace maint = kavri::maint;
using maint::Datagram;
using maint::Opcode;
using maint::SlotTable;

// Bytes a request needs before it is looked at: the opcode, or the whole header for the
// requests that carry a table or a block.
std::size_t shortestRequest(Opcode op)
{
    // MXID and MXCT are answered from the opcode alone, so four bytes suffice; every other request
    // needs the full header.
    return op == Opcode::Identity || op == Opcode::OptionTable ? 4 : maint::FRMHEADERLEN;
}

// The opcode bytes as they can be shown.
std::string shownOpcode(const maint::ORVAK_PACKET& p)
{
    // The opcode field has no terminator, so exactly its bytes are copied. Non-printable bytes
    // become '?' to keep log and console lines readable.
    std::string text(p.opcode, sizeof p.opcode);
    for (char& c : text) {
        if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
    }
    return text;
}

// The slots of a request: only rows wholly inside the datagram count.
SlotTable requestSlots(const Datagram& d)
{
    // The byte count is rows × kSlotLength, so a partially received trailing row is never decoded.
    return maint::decodeSlotTable(d.packet.data, maint::rowsReceived(d, maint::kSlotCount) * maint::kSlotLength);
}

// Prints nothing for a null table. A slot with key 'C' at index 2 prints "(02, 02) - [C] : [...]".
void printData(const SlotTable* table)
{
    if (!table) return;
    std::printf("\n[DATA]: ---- start ----\n");
    for (std::size_t i = 0; i < table->size(); ++i) {
        const maint::FlashInfSlot& slot = (*table)[i];
        // Empty slots (key 0) and keys outside A–Z are not shown.
        if (slot.key < 'A' || slot.key > 'Z') continue;
        const std::string value(maint::slotValue(slot));
        std::printf("(%02zu, %02d) - [%c] : [%s]\n", i, slot.key - 'A', slot.key, value.c_str());
    }
    std::printf("[DATA]: ---- end ----\n");
}

// A slot of a request may be stored when flash.inf can hold its value and, for a network
// letter, the value has the form the network scripts and the bind address need.
bool slotAccepted(const maint::FlashInfSlot& slot, std::string& why)
{
    const std::string_view value = maint::slotValue(slot);
    return devconfig::isFlashInfValue(value, &why) && maint::networkValueAccepted(slot.key, value, &why);
}

// The request's slots that may be stored; the letters left out go to `refused`, each logged.
SlotTable acceptedSlots(const SlotTable& request, const char* opcode, const std::string& sender,
                        std::set<char>& refused)
{
    // Refused slots are blanked to an empty slot rather than removed, so the other slots keep
    // their positions in the sorted table.
    SlotTable accepted = maint::sortSlots(request);
    for (maint::FlashInfSlot& slot : accepted) {
        std::string why;
        // Empty slots need no check and are not counted as refused.
        if (slot.key == 0 || slotAccepted(slot, why)) continue;
        UDP_LOG(LogLevel_WARN, "%s from %s: slot %c ignored: %s", opcode, sender.c_str(), slot.key, why.c_str());
        refused.insert(slot.key);
        slot = maint::FlashInfSlot{};
    }
    return accepted;
}

// MXOT carries slot O as the two bytes of the option word; the file keeps its option text.
void convertOptionWord(SlotTable& request)
{
    maint::FlashInfSlot* o = maint::findSlot(request, 'O');
    if (!o) return;
    // The first two bytes of the value hold the option word, passed low index first.
    const auto b0 = static_cast<std::uint8_t>(o->value[0]);
    const auto b1 = static_cast<std::uint8_t>(o->value[1]);
    UDP_LOG(LogLevel_DEBUG, "Got options: 0x%02X 0x%02X", b0, b1);
    const std::string text = maint::moduleOptionText(b0, b1);
    // Overwritten in place, so the acceptance check that follows judges the option text and not
    // the raw bytes.
    maint::setSlot(*o, 'O', text);
    UDP_LOG(LogLevel_DEBUG, "New options: %s", text.c_str());
}

// Returns kDefaultBoardRevision when there is no table, no Y slot or an empty value; otherwise the
// uppercased first character, so "c2" gives 'C'.
char boardRevision(const SlotTable* table)
{
    const maint::FlashInfSlot* y = table ? maint::findSlot(*table, 'Y') : nullptr;
    if (!y || maint::slotValue(*y).empty()) return kDefaultBoardRevision;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(y->value[0])));
}

const char* transferName(Opcode op)
{
    // Any opcode other than FpgaImage is named as the archive.
    return op == Opcode::FpgaImage ? "FPGA image" : "software archive";
}

void logIssue(const maint::TransferStep& step, Opcode op, const maint::BlockTransfer& transfer,
              const std::string& sender, std::size_t length)
{
    const char* name = transferName(op);
    switch (step.issue) {
    // These issues are not logged; the remaining cases name the transfer and the sender.
    case maint::TransferIssue::None:
    case maint::TransferIssue::WrongOpcode:
        return;
    case maint::TransferIssue::ShortDatagram:
        UDP_LOG(LogLevel_WARN, "%s from %s: datagram of %zu bytes ignored", name, sender.c_str(), length);
        return;
    case maint::TransferIssue::ForeignSender:
        UDP_LOG(LogLevel_WARN, "%s transfer belongs to another sender; block %u from %s ignored", name, step.block,
                sender.c_str());
        return;
    case maint::TransferIssue::OutOfSync:
        UDP_LOG(LogLevel_ERROR, "Something went wrong. Blocks are not in sync. Received block: %d ; expecting: %d",
                step.block, step.expected);
        return;
    case maint::TransferIssue::BadSize:
        UDP_LOG(LogLevel_ERROR, "%s from %s: block %u claims more bytes than it carries; transfer ended", name,
                sender.c_str(), step.block);
        return;
    case maint::TransferIssue::OverCap:
        UDP_LOG(LogLevel_ERROR, "%s from %s passes the limit of %u bytes; transfer ended", name, sender.c_str(),
                transfer.config().maxBytes);
        return;
    case maint::TransferIssue::BlockWrap:
        UDP_LOG(LogLevel_ERROR, "%s from %s: too many blocks; transfer ended", name, sender.c_str());
        return;
    }
}

// Each BlockTransfer receives only its own opcode, its byte cap and the shared idle limit.
maint::TransferConfig transferConfig(Opcode op, std::uint32_t maxBytes)
{
    maint::TransferConfig config;
    config.opcode = op;
    config.profile = maint::TransferProfile::ModuleService;
    config.maxBytes = maxBytes;
    config.idleLimit = kTransferIdleLimit;
    return config;
}

std::array<std::uint8_t, 6> usbMacAddress()
{
    std::array<std::uint8_t, 6> mac{};
    // On failure the array stays value-initialized and the identity reply is still sent with it.
    if (!kavri::priv::macAddress("usb0", mac)) std::printf("[ERROR]:  Failed to parse MAC address\n");
    return mac;
}

}  // namespace

// m_store is built from m_options after the move, which depends on m_options being declared before
// m_store. The image file is unstaged in a private folder; the archive is staged in a shared one.
UdpService::UdpService(ServiceOptions options)
    : m_options(std::move(options)), m_store(m_options.flashInfPath),
      m_imageTransfer(transferConfig(Opcode::FpgaImage, maint::kFpgaImageMaxBytes)),
      m_archiveTransfer(transferConfig(Opcode::SoftwareArchive, kArchiveMaxBytes)),
      m_imageFile(kavri::builtinPath(std::string(kImageFolder) + "/" + kImageName), false, true),
      m_archiveFile(kavri::builtinPath(kArchiveFile), true, false)
{}

void UdpService::alignWithActiveNetwork()
{
    const NetworkCheck check = update_networkConfiguration(m_store.table());
    // A nonzero status means the live settings could not be read, so flash.inf is left alone.
    if (check.status != 0) {
        UDP_LOG(LogLevel_INFO, "active network configuration unknown (%d); flash.inf stays as it is", check.status);
        return;
    }
    if (check.letters.empty()) return;
    UDP_LOG(LogLevel_INFO, "flash.inf takes the settings active on %s", check.ifname.c_str());
    m_store.update([&](SlotTable& table) {
        for (const auto& [letter, value] : check.letters)
            maint::setSlot(table[static_cast<std::size_t>(letter - 'A')], letter, value);
        return true;
    });
}

bool UdpService::bindSocket()
{
    // SOCK_CLOEXEC keeps the socket out of child processes started later.
    m_socket.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!m_socket) {
        std::perror("socket creation failed");
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(maint::kUdpPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    std::string shown = "every address";
    if (m_options.simulation) {
        // In simulation the service binds only to slot U's address. A missing slot, an unparsable
        // value or an address refused by destinationAllowed stops start-up.
        const maint::FlashInfSlot* u = m_store.table() ? maint::findSlot(*m_store.table(), 'U') : nullptr;
        shown = u ? std::string(maint::slotValue(*u)) : std::string();
        std::string why;
        std::uint32_t hostOrder = 0;
        const bool parsed = u && kavri::net_text::parseDottedQuad(shown, hostOrder);
        if (parsed) address.sin_addr.s_addr = htonl(hostOrder);
        if (!parsed || !kavri::destinationAllowed(address.sin_addr.s_addr, &why)) {
            std::printf("Error: Simulation mode requires a valid IP in the config.\n");
            if (!why.empty()) std::printf("%s\n", why.c_str());
            return false;
        }
    }
    if (::bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror("bind failed");
        return false;
    }
    std::printf("Listening on %s, UDP port %u\n", shown.c_str(), maint::kUdpPort);
    UDP_LOG(LogLevel_INFO, "listening on %s, UDP port %u", shown.c_str(), maint::kUdpPort);
    return true;
}

bool UdpService::start()
{
    // A failed reload leaves the table null; printData accepts that, and slot requests are then
    // ignored.
    m_store.reload();
    printData(m_store.table());
    alignWithActiveNetwork();
    // A part file left by a transfer that a crash or stop cut short must not linger.
    m_archiveFile.discard();
    return bindSocket();
}

void UdpService::run(const module_server::StopSignal& stop)
{
    // Blocks until either the socket or the stop descriptor is readable.
    pollfd watched[2] = {{m_socket.get(), POLLIN, 0}, {stop.wakeFd(), POLLIN, 0}};
    while (!module_server::StopSignal::requested()) {
        if (::poll(watched, 2, -1) < 0) {
            // A signal interrupting poll is not an error; the loop checks for a stop and waits
            // again.
            if (errno == EINTR) continue;
            UDP_LOG(LogLevel_ERROR, "%s - poll failed: %s", __func__, std::strerror(errno));
            return;
        }
        // Only socket readiness is acted on; a wake on the stop descriptor just ends the wait so
        // the loop condition sees the request.
        if (watched[0].revents & POLLIN) receiveOne();
    }
    UDP_LOG(LogLevel_INFO, "stop requested; the service ends");
}

void UdpService::receiveOne()
{
    std::uint8_t buffer[maint::kPacketLength] = {};
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_DONTWAIT keeps a readiness that has already gone from blocking the thread; EAGAIN,
    // EWOULDBLOCK and EINTR are dropped silently.
    const ssize_t got = ::recvfrom(m_socket.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            UDP_LOG(LogLevel_WARN, "%s - Unable to read from UDP socket: %s", __func__, std::strerror(errno));
        return;
    }
    // The reply is bound to the sender's address, so every answer to this datagram goes back to
    // its peer.
    Reply reply(m_socket.get(), from);
    handle(maint::decodeDatagram(buffer, static_cast<std::size_t>(got)), reply);
}

void UdpService::handle(const Datagram& d, Reply& reply)
{
    const Opcode op = maint::opcodeOf(d.packet);
    // Under four bytes there is no whole opcode, so the datagram is logged and gets no reply.
    if (d.length < 4) {
        UDP_LOG(LogLevel_WARN, "datagram of %zu bytes from %s ignored", d.length, reply.peerText().c_str());
        return;
    }
    const std::string shown = shownOpcode(d.packet);
    std::printf("Client : %s from %s\n", shown.c_str(), reply.peerText().c_str());
    if (op == Opcode::Unknown) {
        UDP_LOG(LogLevel_ERROR, "%s - Opcode not recognized (from %s)", shown.c_str(), reply.peerText().c_str());
        return;
    }
    UDP_LOG(LogLevel_INFO, "--- Got %s message --- (from %s)", shown.c_str(), reply.peerText().c_str());
    // An MXIP of 10 bytes, for instance, is shorter than the header and is dropped without an
    // answer.
    if (d.length < shortestRequest(op)) {
        UDP_LOG(LogLevel_WARN, "%s from %s: %zu bytes, too short; ignored", shown.c_str(), reply.peerText().c_str(),
                d.length);
        return;
    }
    switch (op) {
    case Opcode::Identity:
        identity(reply);
        return;
    case Opcode::Network:
    case Opcode::Options:
        slotRequest(d, reply);
        return;
    case Opcode::FpgaImage:
    case Opcode::SoftwareArchive:
        transfer(d, reply);
        return;
    case Opcode::OptionTable:
        reply.send(maint::optionTableReply(d.packet, maint::moduleOptionTable()), MSG_CONFIRM);
        return;
    // Unknown opcodes already returned above; this case only keeps the switch complete.
    case Opcode::Unknown:
        return;
    }
}

void UdpService::identity(Reply& reply)
{
    // The answer shows flash.inf as it is now; the table held stays for later merges.
    const SlotTable* table = m_store.reload() ? m_store.table() : nullptr;
    printData(table);
    // With a null table, identityReply receives nullptr instead of flash.inf's contents.
    if (!table) UDP_LOG(LogLevel_ERROR, "No MX_ID, using default value");
    const std::array<std::uint8_t, 6> mac = usbMacAddress();
    std::uint8_t bytes[6];
    // The six MAC bytes are copied into the plain array handed to identityReply.
    std::memcpy(bytes, mac.data(), sizeof bytes);
    reply.send(maint::identityReply(table, bytes), MSG_CONFIRM);
}

void UdpService::slotRequest(const Datagram& d, Reply& reply)
{
    const Opcode op = maint::opcodeOf(d.packet);
    const char* name = op == Opcode::Network ? "MXIP" : "MXOT";
    if (!m_store.table()) {
        UDP_LOG(LogLevel_ERROR, "%s from %s ignored: no flash.inf has been read", name, reply.peerText().c_str());
        return;
    }
    SlotTable request = requestSlots(d);
    // The echo is taken before the option word is turned into text, so MXOT is echoed with the
    // bytes the sender sent.
    const SlotTable echo = maint::sortSlots(request);
    if (op == Opcode::Options) convertOptionWord(request);
    std::set<char> refused;
    const SlotTable accepted = acceptedSlots(request, name, reply.peerText(), refused);

    m_store.update([&](SlotTable& stored) {
        SlotTable merged = accepted;
        for (const maint::SlotMismatch& m : maint::mergeSlots(stored, merged)) {
            // Refused letters were blanked, so a mismatch on them is expected and not logged.
            if (refused.count(m.storedKey)) continue;
            UDP_LOG(LogLevel_WARN, "%s - Sorting not aligned. Merge will be incomplete: dest = 0x%X, src = 0x%X",
                    "mergeData", static_cast<unsigned>(static_cast<unsigned char>(m.storedKey)),
                    static_cast<unsigned>(static_cast<unsigned char>(m.requestKey)));
        }
        return true;
    });
    UDP_LOG(LogLevel_INFO, "%s from %s merged into %s", name, reply.peerText().c_str(), m_store.path().c_str());
    // Network settings are applied on a copy. When they succeed, only slot B of that copy is
    // written back into flash.inf, and every other change made to the copy is dropped.
    if (op == Opcode::Network && m_store.table()) {
        SlotTable applied = *m_store.table();
        if (apply_networkConfiguration(applied)) {
            const maint::FlashInfSlot b = applied['B' - 'A'];
            m_store.update([&](SlotTable& stored) {
                maint::FlashInfSlot* storedMode = maint::findSlot(stored, 'B');
                // Returning false leaves flash.inf as it is when it has no B slot.
                if (!storedMode) return false;
                *storedMode = b;
                return true;
            });
        }
    }
    printData(m_store.table());
    // The echo is sent after the merge and the network step, whatever was refused.
    reply.send(maint::slotTableEcho(d.packet, echo), MSG_CONFIRM);
}

void UdpService::transfer(const Datagram& d, Reply& reply)
{
    const Opcode op = maint::opcodeOf(d.packet);
    const bool image = op == Opcode::FpgaImage;
    // Each opcode has its own transfer state and file, so an image and an archive can be in flight
    // side by side.
    maint::BlockTransfer& transfer = image ? m_imageTransfer : m_archiveTransfer;
    TransferFile& file = image ? m_imageFile : m_archiveFile;
    const auto now = maint::Clock::now();

    const maint::TransferStep step = transfer.receive(d, reply.peer(), now);
    logIssue(step, op, transfer, reply.peerText(), d.length);
    // On a failed open, write or finish the transfer restarts and nothing is answered, so the
    // sender starts over.
    if (!file.apply(step, d)) {
        UDP_LOG(LogLevel_ERROR, "%s", file.errorText().c_str());
        // The sender hears nothing and starts over.
        transfer.restart(reply.peer(), now);
        return;
    }
    // Only a Finish step reports a total; a Finish with total 0 has already discarded its file.
    const std::uint32_t total = step.action == maint::TransferAction::Finish ? step.total : 0;
    UDP_LOG(LogLevel_DEBUG, "Total bytes received: %u", total);
    if (step.action == maint::TransferAction::Restart)
        UDP_LOG(LogLevel_WARN, "Resetting transfer of file: %s (by %s)", file.receivingPath().c_str(),
                reply.peerText().c_str());
    else if (step.action == maint::TransferAction::Store && step.openTarget)
        UDP_LOG(LogLevel_INFO, "%s transfer into %s opened by %s", transferName(op), file.receivingPath().c_str(),
                reply.peerText().c_str());
    // A step without a reply, such as an ignored or out-of-sync block, gets no answer.
    if (!step.reply) return;
    if (total > 0) {
        UDP_LOG(LogLevel_INFO, "%s: %u bytes received from %s into %s", transferName(op), total,
                reply.peerText().c_str(), file.path().c_str());
        if (image) {
            // For an image, the end acknowledgement is not sent directly; burnReceivedImage
            // answers with burn reports instead.
            burnReceivedImage(*step.reply, total, reply);
            return;
        }
        UDP_LOG(LogLevel_INFO, "new FW image loaded. Reboot to apply");
    }
    reply.send(*step.reply, MSG_CONFIRM);
}

void UdpService::burnReceivedImage(const Datagram& endAck, std::uint32_t total, Reply& reply)
{
    const std::string& path = m_imageFile.path();
    std::vector<std::uint8_t> image;
    // An unreadable image is removed and the sender gets no answer.
    if (!readFpgaImage(path, total, image)) {
        ::unlink(path.c_str());
        return;
    }
    std::uint32_t burnLength = total;
    if (maint::hasSignHeader(image.data(), image.size())) {
        // flash.inf is reloaded so that the board revision comes from the file as it is now.
        m_store.reload();
        const char revision = boardRevision(m_store.table());
        maint::ImageCheck check =
            maint::checkFpgaImage(image.data(), image.size(), revision, readFpgaVersion(m_options.configFolder));
        // An image that is nothing but its trailer is refused as too short, even when every check
        // passed.
        if (check.ok() && image.size() == maint::kSignHeaderLength) {
            check.failed = maint::ImageCheckStep::Length;
            check.code = maint::kImageErrorBlockData;
            check.text = "FPGA image too short";
        }
        if (!check.ok()) {
            UDP_LOG(LogLevel_ERROR, "FPGA image from %s refused: %s", reply.peerText().c_str(), check.text.c_str());
            ::unlink(path.c_str());
            reply.send(maint::BurnReport(endAck.packet, total).failed(check.code), 0);
            return;
        }
        const maint::SignHeader_t& h = check.header;
        UDP_LOG(LogLevel_INFO, "loading %s fpga %d.%d Date: %02d-%02d-%04d", maint::signProject(h).c_str(),
                h.major_version, h.minor_version, h.day, h.month, maint::signYear(h));
        // The trailer sits at the end, so the first total − kSignHeaderLength bytes are the part
        // to program.
        burnLength = total - static_cast<std::uint32_t>(maint::kSignHeaderLength);
    }
    // Progress counts the bytes programmed.
    const maint::BurnReport report(endAck.packet, burnLength);

    // If the SCPI server's unit cannot be stopped, the image is removed and nothing is burned or
    // answered.
    if (serviceStartStop(kServiceStop, kServiceDelaySeconds, kServiceTrials) != 0) {
        ::unlink(path.c_str());
        return;
    }
    // The start notice goes out before the burn, which blocks the service until it ends.
    reply.send(report.startNotice(), 0);
    UDP_LOG(LogLevel_DEBUG, "Total bytes to load: %u", burnLength);
    UDP_LOG(LogLevel_INFO, "burning the FPGA image of %s (%u bytes)", reply.peerText().c_str(), burnLength);
    const std::optional<Datagram> final =
        burnFpgaImage(image.data(), burnLength, report, reply, m_options.configFolder, m_options.simulation);
    // Swapping with an empty vector frees the image's memory before the unit is restarted.
    std::vector<std::uint8_t>().swap(image);
    // In simulation the image stays for a look at what was burned.
    if (!m_options.simulation) ::unlink(path.c_str());
    const int started = serviceStartStop(kServiceStart, kServiceDelaySeconds, kServiceTrials);
    // The final report is sent only when the unit restarted and the burn produced one.
    if (started == 0 && final) reply.send(*final, MSG_CONFIRM);
}

}  // namespace udp_service

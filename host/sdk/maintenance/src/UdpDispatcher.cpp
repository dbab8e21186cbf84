// One turn of the maintenance server: receive one datagram, decide whether it is meant for
// this instrument and answer it by its opcode.
#include "CUdpServer.h"
#include "PeerText.h"

#include "MaintenanceRows.h"
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/IKavriDeviceManager.h"
#include "instrument_sdk/OptionTables.h"
#include "instrument_sdk/SettingsText.h"

#include "maint/option_word.h"
#include "maint/replies.h"
#include "maint/slot_table.h"
#include "sim_env/sim_env.h"
#include "sim_env/test_seam.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <syslog.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace OrvakElec::Kavri {

namespace {

namespace maint = kavri::maint;

// Rows a request may carry: the table's 17.
constexpr size_t kRequestRows = FP_MAX_LINE;
// The table replies carry the first 16 rows.
constexpr size_t kReplyTableBytes = (FP_MAX_LINE - 1) * FP_MAX_ENTRY_LEN;
// A packet carrying this all-ones MAC is accepted from any sender.
constexpr uint8_t kBroadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Only this letter in the first value byte of a 'B' row turns DHCP on. Any other byte turns it
// off.
constexpr char kDhcpOn = 'Y';
// The "MXIP" reply leaves before the address may change.
constexpr std::chrono::milliseconds kNetworkPause{500};

// A datagram is served when it comes from the loopback address, whatever its MAC field holds. It
// is also served when its MAC field is this instrument's own or the broadcast one. Anything else
// is dropped.
bool accepted(const sockaddr_in& sender, const maint::ORVAK_PACKET& p, const hwaddr_t& own)
{
    return sender.sin_addr.s_addr == htonl(INADDR_LOOPBACK) || std::memcmp(p.mac, own.b, sizeof p.mac) == 0 ||
           std::memcmp(p.mac, kBroadcastMac, sizeof p.mac) == 0;
}

// A row's bytes 1-31 as the log shows them.
std::string rowBytes(const maint::ORVAK_PACKET& p, size_t row)
{
    std::string text;
    // Rows lie kSlotLength bytes apart, and the +1 skips the key byte so that only the value bytes
    // are shown.
    const uint8_t* value = p.data + row * maint::kSlotLength + 1;
    for (size_t i = 0; i < maint::kSlotValueBytes; ++i) {
        char byte[4];
        // Each byte takes three characters; for example, 0x0A prints as " A ". Four bytes hold
        // those three and the terminator.
        std::snprintf(byte, sizeof byte, "%2X ", value[i]);
        text += byte;
    }
    return text;
}

// Stores one row under the device mutex; a write that did not reach storage is logged.
void persist(CPersistentData& store, const std::function<void(EEPROM_DEVICE_SETTINGS&)>& change)
{
    // A failed write is only logged. The caller goes on and logs the row as set.
    if (!store.persistSettings(change))
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] settings not persisted; the change stays in the live record");
}

// Applies the text row i of the request when its value passes; true when it was stored.
bool storeTextRow(CPersistentData& store, const TextRow& row, const maint::ORVAK_PACKET& p, size_t i,
                  const char* opcode, const std::string& sender)
{
    // The value is checked before anything is written. A refused row leaves the record untouched,
    // and the log line names the reason.
    const maint::FlashInfSlot slot = maint::rowAt(p, i);
    const std::string_view value = maint::slotValue(slot);
    std::string why;
    if (!rowValueAccepted(row, value, maint::rowValueFilled(p, i), store, why)) {
        kavri::syslogMirror(LOG_WARNING, "[CUdpServer] %s from %s: row %c (%s) refused: %s", opcode, sender.c_str(),
                            row.key, row.name, why.c_str());
        return false;
    }
    // The write goes through the row's member pointer, so one lambda serves every text field.
    persist(store, [&](EEPROM_DEVICE_SETTINGS& record) { storeSettingsText(record.*row.field, value); });
    // The value is copied because a string_view need not be terminated, and %s needs a terminator.
    const std::string text(value);
    kavri::syslogMirror(LOG_INFO, "[CUdpServer] %s from %s: %s set to \"%s\"", opcode, sender.c_str(), row.name,
                        text.c_str());
    return true;
}

}  // namespace

// Logs each whole entry as its key and its text. A tail shorter than FP_MAX_ENTRY_LEN logs
// nothing, and neither does a null table.
void print_options(const char* table, unsigned size)
{
    for (unsigned offset = 0; table && offset < size && size - offset >= unsigned(FP_MAX_ENTRY_LEN);
         offset += FP_MAX_ENTRY_LEN) {
        const char* row = table + offset;
        // strnlen bounds the text to FP_MAX_DATA_LEN, so an entry without a terminator still
        // prints only its own bytes.
        kavri::syslogMirror(LOG_INFO, "[%c] - [%.*s]\n", row[0], int(strnlen(row + 1, FP_MAX_DATA_LEN)), row + 1);
    }
}

CPersistentData* CUdpServer::Store() const
{
    // The device manager's store is preferred. Otherwise the process-wide instance is used, which
    // may be null, so every caller checks the result.
    if (devDevHandler && devDevHandler->pPersistentData) return devDevHandler->pPersistentData;
    return CPersistentData::GetInstance();
}

int64_t CUdpServer::WaitForEvent()
{
    uint8_t bytes[maint::kPacketLength];
    sockaddr_in sender{};
    socklen_t senderSize = sizeof sender;
    // The buffer holds kPacketLength bytes, so a longer datagram is cut to that length.
    const ssize_t received =
        ::recvfrom(m_hSocket, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    // EBADF gives LXI_ERROR_INV_RSRC, and every other receive error gives IF_FAILED.
    if (received < 0) return errno == EBADF ? int64_t(LXI_ERROR_INV_RSRC) : int64_t(IF_FAILED);
    // Bytes past this datagram never count as request data.
    buff = maint::decodeDatagram(bytes, size_t(received));
    // Dispatch works only on buff and the sender, so a decoded datagram can be dispatched without
    // a socket, as the fuzz server does.
    return Dispatch(sender);
}

int64_t CUdpServer::Dispatch(const sockaddr_in& sender)
{
    // A datagram without the header, or from a sender accepted() refuses, gets no reply and still
    // returns success.
    if (!maint::hasHeader(buff) || !accepted(sender, buff.packet, m_bHWaddr)) return IF_SUCCESS;
    kavri::syslogMirror(LOG_INFO, "[CUdpServer]::WaitForEvent sending MXID============================");
    // The sender text is built once here for the two requests that log it.
    const std::string senderText = peerText(sender);
    switch (maint::opcodeOf(buff.packet)) {
    case maint::Opcode::Identity:
        return IdentityRequest(sender);
    case maint::Opcode::SoftwareArchive:
        return HostPackageRequest(sender);
    case maint::Opcode::Network:
        return NetworkRequest(sender, senderText);
    case maint::Opcode::Options:
        return OptionsRequest(sender, senderText);
    case maint::Opcode::FpgaImage:
        return FpgaImageRequest(sender);
    case maint::Opcode::OptionTable:
        return OptionTableRequest(sender);
    // Unknown opcodes return success without a reply.
    case maint::Opcode::Unknown:
        break;
    }
    return IF_SUCCESS;
}

void CUdpServer::SendReply(const sockaddr_in& sender)
{
    std::string why;
    // The destination is checked before anything is encoded. A refused address gets no datagram at
    // all, only a log line.
    if (!kavri::destinationAllowed(sender.sin_addr.s_addr, &why)) {
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] no reply to %s: %s", peerText(sender).c_str(), why.c_str());
        return;
    }
    uint8_t bytes[maint::kPacketLength];
    const size_t length = maint::encodeDatagram(buff, bytes, sizeof bytes);
    // A send of fewer bytes than were encoded is logged as a failure, just like an error.
    if (::sendto(m_hSocket, bytes, length, 0, reinterpret_cast<const sockaddr*>(&sender), sizeof sender) !=
        ssize_t(length))
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] reply to %s not sent: %s", peerText(sender).c_str(),
                            std::strerror(errno));
}

void CUdpServer::PutParameterTable(CPersistentData& store)
{
    // There is room for all FP_MAX_LINE entries, zeroed so that unfilled bytes go out as 0. Only
    // the first kReplyTableBytes, which is 16 entries, reach the payload.
    uint8_t table[FP_MAX_LINE * FP_MAX_ENTRY_LEN] = {};
    static_assert(sizeof table <= maint::FRMDATALEN, "the table fits the payload");
    store >> table;
    // setPayload gives the new length, and SendReply encodes buff with it.
    buff.length = maint::setPayload(buff.packet, table, kReplyTableBytes);
}

int64_t CUdpServer::IdentityRequest(const sockaddr_in& sender)
{
    CPersistentData* store = Store();
    if (!store) {
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] MXID: no settings store");
        return IF_FAILED;
    }
    PutParameterTable(*store);
    // The reply's MAC field is overwritten with this instrument's own, whatever the request
    // carried, broadcast included.
    std::memcpy(buff.packet.mac, m_bHWaddr.b, sizeof buff.packet.mac);
    print_options(reinterpret_cast<const char*>(buff.packet.data), unsigned(kReplyTableBytes));
    SendReply(sender);
    return IF_SUCCESS;
}

int64_t CUdpServer::NetworkRequest(const sockaddr_in& sender, const std::string& senderText)
{
    // The MAC is set even for an empty request, but such a request returns below without a reply.
    std::memcpy(buff.packet.mac, m_bHWaddr.b, sizeof buff.packet.mac);
    kavri::syslogMirror(LOG_INFO, "[CUdpServer] MXIP change network parameters");
    CPersistentData* store = Store();
    // A request with no payload stores nothing and gets no reply.
    if (maint::getSize(buff.packet) == 0) return IF_SUCCESS;
    if (!store) {
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] MXIP: no settings store");
        return IF_FAILED;
    }
    bool setNetwork = false;
    bool updateEeprom = false;
    // The loop covers only the rows the datagram really carried, and at most 17 of them.
    const size_t rows = maint::rowsReceived(buff, kRequestRows);
    for (size_t i = 0; i < rows; ++i) {
        const char key = maint::rowAt(buff.packet, i).key;
        std::printf("MXIP: update parameter [0x%X] ()\n", unsigned(uint8_t(key)));
        if (const TextRow* row = textRow(MaintRequest::Network, key)) {
            // A refused row is skipped before the flags are touched. Only stored rows can start a
            // network set-up or the table reply.
            if (!storeTextRow(*store, *row, buff.packet, i, "MXIP", senderText)) continue;
            setNetwork = setNetwork || row->effect == RowEffect::Network;
            updateEeprom = updateEeprom || row->effect == RowEffect::ScpiPort;
        } else if (key == 'B') {
            // Without a device manager, wasOn stays 0, so turning DHCP on counts as a change.
            uint8_t wasOn = 0;
            if (devDevHandler) devDevHandler->GetDHCP(wasOn);
            const uint8_t on = maint::rowAt(buff.packet, i).value[0] == kDhcpOn ? 1 : 0;
            persist(*store, [on](EEPROM_DEVICE_SETTINGS& record) { record.dhcpEnabled = on; });
            kavri::syslogMirror(LOG_INFO, "[CUdpServer] MXIP from %s: DHCP %s", senderText.c_str(), on ? "on" : "off");
            // For example, 'Y' while DHCP is already on adds no set-up by itself.
            setNetwork = setNetwork || on != wasOn;
        }
    }
    std::fflush(stdout);
    // Only a stored SCPI port makes the reply carry the parameter table. Otherwise the reply goes
    // out with the request's own payload and this instrument's MAC.
    if (updateEeprom) PutParameterTable(*store);
    SendReply(sender);
    // The reply leaves before the pause and before SetDHCP, so it is sent while the old address
    // still holds. KAVRI_TEST_MXIP_PAUSE_MS shortens the pause.
    std::this_thread::sleep_for(kavri::testSeamMs("MXIP_PAUSE", kNetworkPause));
    // The DHCP flag is read from the record after every row has been stored. Without a device
    // manager, nothing is set up.
    if (setNetwork && devDevHandler) devDevHandler->SetDHCP(store->getSettings()->dhcpEnabled != 0 ? 1 : 0);
    return IF_SUCCESS;
}

int64_t CUdpServer::OptionsRequest(const sockaddr_in& sender, const std::string& senderText)
{
    std::printf("MXOT: update option\n");
    CPersistentData* store = Store();
    if (!store) {
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] MXOT: no settings store");
        return IF_FAILED;
    }
    // Unlike MXIP, an empty MXOT stores nothing but still gets the parameter table.
    const int size = maint::getSize(buff.packet);
    if (size != 0) {
        const size_t received = maint::receivedDataLength(buff);
        const auto* data = reinterpret_cast<const char*>(buff.packet.data);
        kavri::syslogMirror(LOG_INFO, "%d", size);
        // The payload is logged up to its first zero byte within the received length.
        kavri::syslogMirror(LOG_INFO, "%.*s", int(strnlen(data, received)), data);
        const size_t rows = maint::rowsReceived(buff, kRequestRows);
        for (size_t i = 0; i < rows; ++i) {
            const maint::FlashInfSlot slot = maint::rowAt(buff.packet, i);
            // A key of 0 marks an empty row.
            if (slot.key == 0) continue;
            kavri::syslogMirror(LOG_INFO, "[%c] %s", slot.key, rowBytes(buff.packet, i).c_str());
            if (const TextRow* row = textRow(MaintRequest::Options, slot.key)) {
                if (storeTextRow(*store, *row, buff.packet, i, "MXOT", senderText)) {
                    const std::string value(maint::slotValue(slot));
                    std::printf("%s:%s \n", row->label, value.c_str());
                }
            } else if (slot.key == 'O') {
                kavri::syslogMirror(LOG_INFO, "[CUdpServer] MXOT - FLASH_OPTION");
                // The first two value bytes form the option word, which replaces the whole options
                // field.
                const uint16_t word = maint::optionWordFromWire(uint8_t(slot.value[0]), uint8_t(slot.value[1]));
                persist(*store, [word](EEPROM_DEVICE_SETTINGS& record) { record.options = word; });
                kavri::syslogMirror(LOG_INFO, "[CUdpServer] MXOT from %s: options set to 0x%04X", senderText.c_str(),
                                    unsigned(word));
            }
        }
        std::fflush(stdout);
    }
    // Every MXOT reply is the parameter table as stored after the rows, so it shows which values
    // were kept.
    PutParameterTable(*store);
    SendReply(sender);
    return IF_SUCCESS;
}

int64_t CUdpServer::OptionTableRequest(const sockaddr_in& sender)
{
    if (!devDevHandler) {
        kavri::syslogMirror(LOG_ERR, "UdpServer: MXTO - failed to get device object");
        return IF_FAILED;
    }
    void* table = nullptr;
    size_t size = 0;
    devDevHandler->GetOptionsTable(table, &size);
    // Only a table of exactly kOptionTableLength bytes is served. Any other size, or a null table,
    // gets no reply.
    if (!table || size != maint::kOptionTableLength) {
        kavri::syslogMirror(LOG_ERR, "UdpServer: MXCT - the device has no option table of %zu bytes",
                            maint::kOptionTableLength);
        return IF_FAILED;
    }
    // The table is live: another thread's rendering may be writing it.
    const std::vector<uint8_t> bytes = copyOptionTable(table, size);
    // buff is replaced by a reply built on the request's packet and carrying the decoded table.
    buff = maint::optionTableReply(buff.packet, maint::decodeOptionTable(bytes.data(), bytes.size()));
    SendReply(sender);
    return IF_SUCCESS;
}

}  // namespace OrvakElec::Kavri

/*
 * Bridges the SPI master to the module's SCPI server with three threads joined by queues. The
 * low-level thread exchanges one 15-byte frame per transfer with the DAL device and passes every
 * non-idle frame it receives to m_rxQueue. The high-level thread pops those frames, moves
 * m_fpga_state_machine through write header, payload, status read and data read, and queues answer
 * frames on m_txQueue and message pieces on m_scpiQueue. The TCP client thread assembles the
 * pieces, sends them to the server and publishes the reply, under m_replyLock, into the record
 * that data reads drain. A message counter lets a new write header supersede an answer still on
 * its way.
 */
#include "spi_slave_link/spi_slave_mng.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "link_log.h"
#include "message_assembler.h"
#include "msgqueue.h"
#include "regaccess.h"
#include "scpi_connection.h"
#include "spi_frames.h"

using namespace spi_slave_link;

namespace {

constexpr size_t kQueueEntries = 10;
// The pause after each transfer that carried a frame, idle or not.
constexpr std::chrono::microseconds kFramePause{50};

// The texts the master reads when the module could not get it an answer.
constexpr char kCrcFailure[] = "-ERR: block CRC failure\r\n";
constexpr char kFailedSending[] = "-ERR: Failed sending SCPI command\r\n";
constexpr char kFailedReceiving[] = "-ERR: Failed recieving SCPI command\r\n";
constexpr char kCommandNotReceived[] = "-ERR: Command not received\r\n";
// Sent with its zero byte, alone, so that the SCPI server drops the half message it holds.
constexpr char kParserReset[] = "@CarridgeReturn";

// Items of the message queue: a piece of the open message, or the start of a new one (its
// length and number), so the TCP client learns of each message in order with its pieces.
enum ScpiItemKind : uint8_t {
    kPieceItem = 0,
    kStartItem = 1,
};
// An item is one kind byte followed by 13 bytes. A piece item carries the piece itself. A start
// item puts the message length in bytes 1–4 and the message number in bytes 5–8, both big-endian.
constexpr size_t kScpiItemSize = 1 + kPieceSize;

void storeBe32(uint8_t* bytes, uint32_t value)
{
    // Most significant byte first: 300 is stored as 00 00 01 2C.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint32_t loadBe32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

std::string hexDump(const uint8_t* bytes, size_t count)
{
    std::string text;
    char byte[4];
    for (size_t i = 0; i < count; ++i) {
        // Each byte becomes two hex digits and a space; the 4-byte buffer holds those three
        // characters plus the terminator.
        std::snprintf(byte, sizeof byte, "%02X ", bytes[i]);
        text += byte;
    }
    return text;
}

Frame toFrame(const uint8_t* bytes)
{
    Frame frame;
    // Copies exactly 15 bytes, so bytes must point to at least that many.
    std::memcpy(frame.data(), bytes, kFrameSize);
    return frame;
}

}  // namespace

SpiSlaveMng::SpiSlaveMng() : SpiSlaveMng(SpiSlaveSettings()) {}

SpiSlaveMng::SpiSlaveMng(SpiSlaveSettings settings) : m_settings(std::move(settings))
{
    m_spiSlave.reset(DAL_Open("Slave", 0));
    // When the device cannot be opened, the queues and the Wake stay unset. initManager tests
    // m_spiSlave before m_wake, so it fails without touching them.
    if (!m_spiSlave) {
        LINK_LOG(LogLevel_ERROR, "Failed to create SPI Slave DAL device");
        return;
    }
    m_txQueue = std::make_unique<MsgQueue>(kFrameSize, kQueueEntries);
    m_rxQueue = std::make_unique<MsgQueue>(kFrameSize, kQueueEntries);
    m_scpiQueue = std::make_unique<MsgQueue>(kScpiItemSize, kQueueEntries);
    m_wake = std::make_unique<Wake>();
    m_fpga_state_machine = eSpiMngStatusOk;
}

SpiSlaveMng::~SpiSlaveMng()
{
    // The run flags are cleared first, so each loop ends once its blocking call returns.
    m_stopping = true;
    m_runLowLevelTask = false;
    m_runHighLevelTask = false;
    m_runScpiTask = false;
    {
        // Taking and releasing the lock before notify_all means a thread in waitForHighLevel
        // either already sees m_stopping or is already asleep when the notification comes.
        std::lock_guard<std::mutex> lock(m_handledLock);
    }
    m_handledChanged.notify_all();
    for (MsgQueue* queue : {m_txQueue.get(), m_rxQueue.get(), m_scpiQueue.get()}) {
        // Shutting the queues down releases threads blocked in pop or push. The Wake cuts the TCP
        // client's connect and reply waits short, and only then are the threads joined.
        if (queue) queue->shutdown();
    }
    if (m_wake) m_wake->signal();
    for (std::thread* thread : {&th_spi_slave_low_level, &th_spi_slave_high_level, &th_spi_tcp_client}) {
        if (thread->joinable()) thread->join();
    }
}

int SpiSlaveMng::initManager()
{
    if (!m_spiSlave || !m_wake->valid()) {
        LINK_LOG(LogLevel_ERROR, "initManager: Slave device");
        return -1;
    }
    // A second call while the threads exist returns 0 without starting more.
    if (th_spi_slave_low_level.joinable()) return 0;
    LINK_LOG(LogLevel_INFO, "initManager start");
    // The flags are set before the threads start, so no loop finds its flag false and exits at
    // once.
    m_runLowLevelTask = true;
    m_runHighLevelTask = true;
    m_runScpiTask = true;
    th_spi_slave_low_level = std::thread(&SpiSlaveMng::spi_slave_low_level, this);
    th_spi_slave_high_level = std::thread(&SpiSlaveMng::spi_slave_high_level, this);
    th_spi_tcp_client = std::thread(&SpiSlaveMng::spi_tcp_client, this);
    return 0;
}

// ---- low level: frame exchange ----

void SpiSlaveMng::spi_slave_low_level()
{
    LINK_LOG(LogLevel_INFO, "low_level thread RUNNING");
    // Starts true so the first pass loads a frame to send.
    bool carried = true;  // the frame in the buffer went out: take the next one
    int count = 0;
    while (m_runLowLevelTask) {
        if (carried) {
            std::memset(tx_buffer_low_level_spi_slave, 0, sizeof tx_buffer_low_level_spi_slave);
            // The low level's own answer goes out before any queued frame. With neither, an
            // all-zero frame is sent.
            if (m_hasOwnAnswer) {
                std::memcpy(tx_buffer_low_level_spi_slave, m_ownAnswer, kFrameSize);
                m_hasOwnAnswer = false;
            } else if (!m_txQueue->isEmpty() && m_txQueue->pop(tx_buffer_low_level_spi_slave, kFrameSize)) {
                LINK_LOG(LogLevel_DEBUG, "txQueue is %d", static_cast<int>(m_txQueue->size()));
            }
        }
        uint8_t rx[kFrameSize] = {};
        // A failed exchange carried nothing: the same frame waits for the next one.
        carried = m_spiSlave->blockReadWrite(0, rx, tx_buffer_low_level_spi_slave, kFrameSize) == 0;
        if (!carried) continue;
        const Frame frame = toFrame(rx);
        // Idle frames are neither counted nor passed on to the high level.
        if (isIdleFrame(frame)) {
            std::this_thread::sleep_for(kFramePause);
            continue;
        }
        LINK_LOG(LogLevel_DEBUG,
                 "---------SPI Slave Receive bytes of data ------------------------ package count = %d\n", count);
        LINK_LOG(LogLevel_DEBUG, "RX: %s\n", hexDump(rx, kFrameSize).c_str());
        LINK_LOG(LogLevel_DEBUG, "TX: %s\n", hexDump(tx_buffer_low_level_spi_slave, kFrameSize).c_str());
        // A frame answered here never reaches the high level and is not counted in m_framesPassed.
        if (answerDuringWrite(rx)) continue;
        {
            std::lock_guard<std::mutex> lock(m_handledLock);
            // Counted before the push, so waitForHighLevel also waits for this frame to be
            // handled.
            ++m_framesPassed;
        }
        // A refused push, as after shutdown, ends the thread.
        if (!m_rxQueue->push(rx, kFrameSize)) break;
        ++count;
        std::this_thread::sleep_for(kFramePause);
    }
}

// Catches status reads and 02 AA AA AA data reads that arrive while a message is still being
// written. In that state the high level would take them as payload, so they are answered here
// instead. Returns true when this method answered the frame.
bool SpiSlaveMng::answerDuringWrite(const uint8_t* bytes)
{
    const Frame frame = toFrame(bytes);
    const bool status = isReadStatusFrame(frame);
    if (!status && !startsReadDataAfterEnd(frame)) return false;
    // The state must be the one after every frame before this one.
    waitForHighLevel();
    // Only WriteDataInProgress is handled here. In any other state, WriteHeaderDone included, the
    // frame goes on to the high level.
    if (m_fpga_state_machine != eSpiMngStatusWriteDataInProgress) return false;
    Frame answer;
    if (status) {
        {
            std::lock_guard<std::mutex> lock(m_replyLock);
            // The record now holds the "Command not received" text and the state becomes
            // ErrorRecovery, so the next status read reports that text as a ready reply. The lock
            // is needed because the TCP client writes the same record.
            prepare_scpi_reply(kCommandNotReceived);
            m_fpga_state_machine = eSpiMngStatusErrorRecovery;
        }
        LINK_LOG(LogLevel_ERROR, "low_level => recieved READ_STATUS and WRITE_DATA is not completed");
        answer = notReadyFrame();
    } else {
        LINK_LOG(LogLevel_ERROR, "low_level => recieve READ_DATA and WRITE_DATA is not completed");
        answer = readAfterEndFrame();
    }
    // Sent in the next transfer, ahead of m_txQueue.
    std::memcpy(m_ownAnswer, answer.data(), kFrameSize);
    m_hasOwnAnswer = true;
    return true;
}

void SpiSlaveMng::waitForHighLevel()
{
    std::unique_lock<std::mutex> lock(m_handledLock);
    // Also returns when stopping, so the destructor can join this thread.
    m_handledChanged.wait(lock, [this] { return m_framesHandled == m_framesPassed || m_stopping; });
}

void SpiSlaveMng::frameHandled()
{
    {
        std::lock_guard<std::mutex> lock(m_handledLock);
        ++m_framesHandled;
    }
    m_handledChanged.notify_all();
}

// ---- high level: frame interpretation ----

void SpiSlaveMng::spi_slave_high_level()
{
    // Starts in Error. Until a write header arrives, a status read answers not ready and a data
    // read goes unanswered.
    m_fpga_state_machine = eSpiMngStatusError;
    LINK_LOG(LogLevel_INFO, "SpiSlaveMng::high_level thread RUNNING");
    uint8_t frame[kFrameSize];
    while (m_runHighLevelTask) {
        // A failed pop, as after shutdown, ends the loop. frameHandled runs after each frame so
        // the low level can wait for the high level to catch up.
        if (!m_rxQueue->pop(frame, sizeof frame)) break;
        LINK_LOG(LogLevel_DEBUG, "rxQueue is %d", static_cast<int>(m_rxQueue->size()));
        handleFrame(frame);
        frameHandled();
    }
}

void SpiSlaveMng::handleFrame(const uint8_t* bytes)
{
    const int state = m_fpga_state_machine;
    // In both write states every frame is payload, whatever its leading bytes.
    if (state == eSpiMngStatusWriteHeaderDone || state == eSpiMngStatusWriteDataInProgress) {
        handle_payload_trans(bytes);
        return;
    }
    const Frame frame = toFrame(bytes);
    switch (classifyFrame(frame)) {
    case eSpiMngWriteHeader:
        LINK_LOG(LogLevel_DEBUG, "high_level state WriteHeader");
        handle_write_header(bytes);
        break;
    case eSpiMngReadHeader:
        LINK_LOG(LogLevel_DEBUG, "high_level state ReadHeader");
        check_spi_mng_fpga_read_status();
        break;
    case eSpiMngReadData:
        LINK_LOG(LogLevel_DEBUG, "high_level state ReadData");
        check_spi_mng_fpga_read_data();
        break;
    default:
        // Only in ErrorRecovery does an unrecognized frame get an abort frame in reply; otherwise
        // it is logged and dropped.
        if (state == eSpiMngStatusErrorRecovery) {
            LINK_LOG(LogLevel_INFO, "check_spi_mng_fpga_error_recovery: requesting abort");
            queueFrame(abortFrame().data());
        } else {
            LINK_LOG(LogLevel_ERROR, "high_level: illegal opcode %x!!!\n", bytes[0]);
        }
        break;
    }
}

void SpiSlaveMng::handle_payload_trans(const uint8_t* frame)
{
    fpga_data_cmds& cmds = st_fpga_data_cmds;
    // Counts pieces against the expected frame count. For a 300-byte message, frames 1 to 23 leave
    // the state at WriteDataInProgress and frame 24 ends the write.
    ++cmds.transaction_count;
    LINK_LOG(LogLevel_DEBUG, "handle_payload_trans transaction = %04X\n", cmds.transaction_count);
    // The state changes before the piece leaves: the reply to it may come at once.
    {
        std::lock_guard<std::mutex> lock(m_replyLock);
        if (cmds.transaction_count >= cmds.transaction_num_write_data) {
            // m_stateAfterWrite holds a state that publishReply chose during the write; it applies
            // at the last piece and is then cleared.
            m_fpga_state_machine = m_stateAfterWrite != 0 ? m_stateAfterWrite : eSpiMngStatusWriteDataDone;
            m_stateAfterWrite = 0;
            LINK_LOG(LogLevel_DEBUG, "handle_payload_trans: eSpiMngStatusWriteDataDone\n");
        } else {
            m_fpga_state_machine = eSpiMngStatusWriteDataInProgress;
            LINK_LOG(LogLevel_DEBUG, "handle_payload_trans: eSpiMngStatusWriteDataInProgress\n");
        }
    }
    uint8_t item[kScpiItemSize] = {kPieceItem};
    // The first 13 of the 15 frame bytes become the piece, even in the last, partly filled frame.
    std::memcpy(item + 1, frame, kPieceSize);
    m_scpiQueue->push(item, sizeof item);
}

void SpiSlaveMng::handle_write_header(const uint8_t* frame)
{
    fpga_data_cmds& cmds = st_fpga_data_cmds;
    cmds = fpga_data_cmds{};
    cmds.num_of_bytes_whole_pkg = writeHeaderLength(toFrame(frame));
    // A zero length leaves the state and the SCPI queue untouched.
    if (cmds.num_of_bytes_whole_pkg == 0) return;
    cmds.transaction_num_write_data = framesFor(cmds.num_of_bytes_whole_pkg, kPieceSize);
    uint32_t message;
    {
        std::lock_guard<std::mutex> lock(m_replyLock);
        // The new number supersedes any earlier message. Both publishReply and the TCP client's
        // superseded test compare against it.
        message = ++m_messageCount;
        m_fpga_state_machine = eSpiMngStatusWriteHeaderDone;
        m_stateAfterWrite = 0;
    }
    LINK_LOG(LogLevel_DEBUG, "calculate_payload_trans_index,  = %04X\n", cmds.transaction_num_write_data);
    // A TCP client still waiting for the server's answer to the last message gives it up.
    m_wake->signal();
    uint8_t item[kScpiItemSize] = {kStartItem};
    storeBe32(item + 1, cmds.num_of_bytes_whole_pkg);
    storeBe32(item + 5, message);
    m_scpiQueue->push(item, sizeof item);
}

void SpiSlaveMng::check_spi_mng_fpga_read_status()
{
    Frame answer;
    {
        std::lock_guard<std::mutex> lock(m_replyLock);
        const int state = m_fpga_state_machine;
        // With a reply ready, the length is reported and the state becomes ReadHeaderDone. A
        // repeated status read then reports the same length again.
        if (state == eSpiMngStatusPayloadReply || state == eSpiMngStatusReadHeaderDone ||
            state == eSpiMngStatusErrorRecovery) {
            const uint32_t length = tx_read_data_buff_fpga.payload_whole_size;
            LINK_LOG(LogLevel_DEBUG, "check_spi_mng_fpga_read_status: OK. sending %xh bytes", length);
            // The 32-bit size is cast to 16 bits for the frame.
            answer = replyReadyFrame(static_cast<uint16_t>(length));
            m_fpga_state_machine = eSpiMngStatusReadHeaderDone;
        } else if (state == eSpiMngStatusReadDataDone) {
            LINK_LOG(LogLevel_DEBUG, "check_spi_mng_fpga_read_status: last command not received. no data");
            // After the last data read, a status read reports that there is no reply.
            answer = noMoreDataFrame();
        } else {
            LINK_LOG(LogLevel_DEBUG, "check_spi_mng_fpga_read_status: waiting for SCPI reply (state %d)", state);
            answer = notReadyFrame();
        }
    }
    queueFrame(answer.data());
}

// Each data read takes up to 12 bytes from index_tx_data. A 25-byte reply goes out in 12, 12 and 1
// bytes. After the third read the index reaches 25, so the record is reset and the state becomes
// ReadDataDone.
void SpiSlaveMng::check_spi_mng_fpga_read_data()
{
    Frame answer;
    {
        std::lock_guard<std::mutex> lock(m_replyLock);
        const int state = m_fpga_state_machine;
        if (state == eSpiMngStatusReadDataDone) {
            LINK_LOG(LogLevel_ERROR, "check_spi_mng_fpga_read_data: received read data when done reading!!!");
            answer = readAfterEndFrame();
        } else if (state != eSpiMngStatusReadHeaderDone) {
            LINK_LOG(LogLevel_ERROR,
                     "check_spi_mng_fpga_read_data:ERROR: received read data when read status not complete!!!");
            // Outside ReadHeaderDone and ReadDataDone nothing is queued, so the master receives
            // whatever the low level sends next.
            return;
        } else {
            fpga_data_reply& reply = tx_read_data_buff_fpga;
            const uint32_t left = reply.payload_whole_size - reply.index_tx_data;
            const uint32_t count = std::min<uint32_t>(kReplyDataSize, left);
            answer = replyDataFrame(reply.payload_tx_data + reply.index_tx_data, count);
            reply.index_tx_data += count;
            if (reply.transaction_num_read_data > 0) --reply.transaction_num_read_data;
            LINK_LOG(LogLevel_DEBUG, "transaction %d\n", reply.transaction_num_read_data);
            if (reply.transaction_num_read_data == 0 || reply.index_tx_data >= reply.payload_whole_size) {
                LINK_LOG(LogLevel_DEBUG, "check_spi_mng_fpga_read_data: Done reading\n");
                // The reset record plus send_to_fpga_done marks this reply as fully read out.
                reply = fpga_data_reply{};
                reply.send_to_fpga_done = true;
                m_fpga_state_machine = eSpiMngStatusReadDataDone;
            }
        }
    }
    queueFrame(answer.data());
}

void SpiSlaveMng::queueFrame(const uint8_t* frame)
{
    m_txQueue->push(frame, kFrameSize);
}

// ---- the reply record ----

void SpiSlaveMng::prepare_scpi_reply(const char* text)
{
    // Includes the terminating zero and truncates to kReplyCapacity. The caller must already hold
    // m_replyLock.
    const size_t length = std::min(std::strlen(text) + 1, kReplyCapacity);
    fpga_data_reply& reply = tx_read_data_buff_fpga;
    reply = fpga_data_reply{};
    std::memcpy(reply.payload_tx_data, text, length);
    reply.payload_whole_size = static_cast<uint32_t>(length);
    reply.transaction_num_read_data = static_cast<uint16_t>(framesFor(reply.payload_whole_size, kReplyDataSize));
    LINK_LOG(LogLevel_DEBUG, "SCPI reply %d bytes, %d transctions\n", static_cast<int>(reply.payload_whole_size),
             reply.transaction_num_read_data);
}

void SpiSlaveMng::publishReply(uint32_t message, const uint8_t* bytes, size_t length, bool failed)
{
    std::lock_guard<std::mutex> lock(m_replyLock);
    // An answer to any message but the latest is dropped, so it cannot overwrite the record a
    // newer message owns.
    if (message != m_messageCount) {
        LINK_LOG(LogLevel_INFO, "spi_tcp_client: answer to message %u dropped: the master started another", message);
        return;
    }
    fpga_data_reply& reply = tx_read_data_buff_fpga;
    reply = fpga_data_reply{};
    length = std::min(length, kReplyCapacity);
    std::memcpy(reply.payload_tx_data, bytes, length);
    reply.payload_whole_size = static_cast<uint32_t>(length);
    reply.transaction_num_read_data = static_cast<uint16_t>(framesFor(reply.payload_whole_size, kReplyDataSize));
    LINK_LOG(LogLevel_DEBUG, "SCPI reply %d bytes, %d transctions\n", static_cast<int>(length),
             reply.transaction_num_read_data);
    // A failed message leads to ErrorRecovery, whose status read reports the error text as a ready
    // reply.
    const int next = failed ? eSpiMngStatusErrorRecovery : eSpiMngStatusPayloadReply;
    // A message that failed on its way may be answered while the master still writes it.
    const int state = m_fpga_state_machine;
    // During a write the new state is deferred to m_stateAfterWrite, which handle_payload_trans
    // applies at the last piece; otherwise it applies at once.
    if (state == eSpiMngStatusWriteHeaderDone || state == eSpiMngStatusWriteDataInProgress)
        m_stateAfterWrite = next;
    else
        m_fpga_state_machine = next;
}

void SpiSlaveMng::publishText(uint32_t message, const char* text)
{
    // Sent with its terminating zero and always marked as failed.
    publishReply(message, reinterpret_cast<const uint8_t*>(text), std::strlen(text) + 1, true);
}

// ---- TCP client: message assembly and the SCPI server ----

void SpiSlaveMng::spi_tcp_client()
{
    ScpiConnection connection(m_settings, *m_wake);
    const auto stopping = [this] { return m_stopping.load(); };
    // The result is ignored: if no attempt succeeds, ready() connects when the first part is due.
    connection.connectAtStart(stopping);

    MessageAssembler assembler;
    uint32_t message = 0;    // number of the open message
    bool partsSent = false;  // the server holds part of the open message
    // Ends a reply wait on stop, or as soon as a write header has numbered a newer message.
    const auto superseded = [&] { return m_stopping || m_messageCount != message; };
    // Makes the server drop what it holds of the open message. The connection is closed as
    // well: that drops it whatever the server's reads merged, and nothing sent next can fall
    // into the read that carries the reset text (which drops the rest of that read).
    const auto resetServerInput = [&](bool sendReset) {
        // The reset text is sent only after a CRC failure. Without it, the connection is closed
        // only when the server holds parts of the message.
        if (sendReset && connection.connected())
            connection.send(reinterpret_cast<const uint8_t*>(kParserReset), sizeof kParserReset);
        if (sendReset || partsSent) connection.close();
        partsSent = false;
    };
    const auto sendPart = [&] {
        // The connection is checked only before the first part. Later parts use it as it is, and a
        // send that fails there drops the message.
        if (!partsSent && !connection.ready(stopping)) return false;
        if (!connection.send(assembler.part(), assembler.partSize())) return false;
        assembler.partSent();
        partsSent = true;
        return true;
    };

    uint8_t item[kScpiItemSize];
    while (m_runScpiTask) {
        // A refused pop, or a stop seen after one, ends the thread.
        if (!m_scpiQueue->pop(item, sizeof item) || !m_runScpiTask) break;
        LINK_LOG(LogLevel_DEBUG, "scpiQueue is %d", static_cast<int>(m_scpiQueue->size()));
        if (item[0] == kStartItem) {
            // An unfinished earlier message has its parts cleared from the server before the new
            // length and number take over.
            if (assembler.open()) {
                LINK_LOG(LogLevel_INFO, "spi_tcp_client: message %u left unfinished", message);
                resetServerInput(false);
            }
            assembler.start(loadBe32(item + 1));
            message = loadBe32(item + 5);
            partsSent = false;
            continue;
        }
        Piece piece;
        std::memcpy(piece.data(), item + 1, kPieceSize);
        switch (assembler.take(piece)) {
        case MessageAssembler::Step::Continue:
            break;
        case MessageAssembler::Step::Refused:
            LINK_LOG(LogLevel_ERROR, "spi_tcp_client: piece outside a message dropped");
            break;
        case MessageAssembler::Step::PartDue:
            if (sendPart()) {
                LINK_LOG(LogLevel_DEBUG, "spi_tcp_client: packet sent");
            } else {
                // The rest of the message is dropped, so its remaining pieces are refused until
                // the next start item.
                assembler.drop();
                resetServerInput(false);
                publishText(message, kFailedSending);
            }
            break;
        case MessageAssembler::Step::ChunkFailed:
            resetServerInput(true);
            // The server is told to drop its input and the connection is closed; the master
            // receives the CRC error text.
            publishText(message, kCrcFailure);
            break;
        case MessageAssembler::Step::Complete: {
            if (!sendPart()) {
                resetServerInput(false);
                publishText(message, kFailedSending);
                break;
            }
            // Cleared before the wait, so the resets of later failures do not close the connection
            // because of a message that was completed.
            partsSent = false;
            uint8_t reply[kReplyCapacity];
            size_t length = 0;
            // The reply is read by the system's reply grammar into a local buffer of
            // kReplyCapacity bytes.
            switch (connection.readReply(reply, sizeof reply, length, superseded)) {
            case ScpiConnection::Reply::Complete:
                publishReply(message, reply, length, false);
                break;
            case ScpiConnection::Reply::TooLong:
                LINK_LOG(LogLevel_ERROR, "spi_tcp_client: reply longer than %zu bytes", kReplyCapacity);
                // A reply too long for the record is replaced by the receive-failure text.
                publishText(message, kFailedReceiving);
                break;
            case ScpiConnection::Reply::Failed:
                publishText(message, kFailedReceiving);
                break;
            case ScpiConnection::Reply::Abandoned:
                // Nothing is published: either a newer message now owns the record, or the thread
                // is stopping.
                break;
            }
            break;
        }
        }
    }
}

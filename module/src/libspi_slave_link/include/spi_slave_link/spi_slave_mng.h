// SpiSlaveMng: SCPI text that an SPI master sends in 15-byte frames through the slave port
// ("Slave" device of libregaccess) goes to the module's SCPI server over TCP, and the server's
// reply goes back to the master in 12-byte pieces.
//
// Three threads: the low-level one exchanges frames with the slave device, the high-level one
// interprets the master's frames, the TCP client assembles each message (checking protected
// chunks), forwards it in parts of at most 2009 bytes and reads the server's reply (at most
// 1024 bytes are passed on). A failed send or receive closes the connection; the next message
// connects again, after a back-off while connecting keeps failing. The threads stop and are
// joined when the manager is destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class DalDevice;
class MsgQueue;
namespace spi_slave_link {
class Wake;
}

enum eSpiMngStatus {
    eSpiMngStatusOk = 0,
    eSpiMngStatusError = -1,
    eSpiMngStatusWriteHeaderDone = 1,
    eSpiMngStatusWriteDataDone = 2,
    eSpiMngStatusWriteDataInProgress = 3,
    eSpiMngStatusSendingPayload = 4,
    eSpiMngStatusPayloadReply = 5,
    eSpiMngStatusReadHeaderDone = 6,
    eSpiMngStatusReadDataDone = 7,
    eSpiMngStatusErrorRecovery = 8,
};

enum eSpiMngFpgaOpcode {
    eSpiMngWriteHeader = 0,
    eSpiMngWriteData = 1,
    eSpiMngReadHeader = 2,
    eSpiMngReadData = 3,
    eSpiMngIllegalOpcode = -99,
};

// Where the SCPI server is and how the link reaches it.
struct SpiSlaveSettings {
    std::string serverAddress = "127.0.0.1";
    uint16_t serverPort = 5025;
    // Connection attempts when the link starts, this far apart.
    int connectAttempts = 5;
    std::chrono::milliseconds connectRetryDelay{4000};
    // After a failed reconnection the next one waits this long, doubling up to connectRetryDelay.
    std::chrono::milliseconds reconnectBackoff{100};
};

class SpiSlaveMng final {
public:
    SpiSlaveMng();
    explicit SpiSlaveMng(SpiSlaveSettings settings);
    ~SpiSlaveMng();
    SpiSlaveMng(const SpiSlaveMng&) = delete;
    SpiSlaveMng& operator=(const SpiSlaveMng&) = delete;

    // Starts the three threads: 0, or -1 without a slave device. A second call starts nothing.
    int initManager();

private:
    // Write-command record: the write the master announced.
    struct fpga_data_cmds {
        uint32_t transaction_num_write_data = 0;  // payload frames expected
        uint32_t transaction_count = 0;           // payload frames received
        uint32_t num_of_bytes_whole_pkg = 0;      // message length L
    };

    // Reply record: what the master reads next.
    static constexpr size_t kReplyCapacity = 1024;
    struct fpga_data_reply {
        uint8_t payload_tx_data[kReplyCapacity] = {};
        uint16_t transaction_num_read_data = 0;  // reply-data frames still to send
        uint32_t index_tx_data = 0;              // reply bytes already sent
        uint32_t payload_whole_size = 0;         // reply length R
        bool send_to_fpga_done = false;
    };

    void spi_slave_low_level();
    void spi_slave_high_level();
    void spi_tcp_client();

    void handleFrame(const uint8_t* frame);
    void handle_payload_trans(const uint8_t* frame);
    void handle_write_header(const uint8_t* frame);
    void check_spi_mng_fpga_read_status();
    void check_spi_mng_fpga_read_data();
    void queueFrame(const uint8_t* frame);
    // A status or read-data request while the write is in progress: the low-level thread
    // answers it itself (its answer goes into m_ownAnswer) and passes it on no further.
    bool answerDuringWrite(const uint8_t* frame);
    // Waits until the high-level thread has handled every frame passed on.
    void waitForHighLevel();
    void frameHandled();

    // Replaces the reply record with a text the module prepared (sent with its zero byte).
    void prepare_scpi_reply(const char* text);
    // Replaces the reply record with the answer to message `message` and sets the state, unless
    // the master started another message meanwhile.
    void publishReply(uint32_t message, const uint8_t* bytes, size_t length, bool failed);
    void publishText(uint32_t message, const char* text);

    const SpiSlaveSettings m_settings;
    uint8_t tx_buffer_low_level_spi_slave[15] = {};  // kept until an exchange carried it
    uint8_t m_ownAnswer[15] = {};                    // the low-level thread's own answer, sent next
    bool m_hasOwnAnswer = false;
    std::unique_ptr<DalDevice> m_spiSlave;
    std::atomic<int> m_fpga_state_machine{eSpiMngStatusOk};

    std::unique_ptr<MsgQueue> m_txQueue;
    std::unique_ptr<MsgQueue> m_rxQueue;
    std::unique_ptr<MsgQueue> m_scpiQueue;
    std::unique_ptr<spi_slave_link::Wake> m_wake;  // interrupts the TCP client's waits

    std::thread th_spi_slave_low_level;
    std::thread th_spi_slave_high_level;
    std::thread th_spi_tcp_client;

    fpga_data_cmds st_fpga_data_cmds;  // high-level thread only

    std::mutex m_replyLock;  // over the reply record, the state changes that go with it and the message count
    fpga_data_reply tx_read_data_buff_fpga;
    std::atomic<uint32_t> m_messageCount{0};  // write headers taken so far
    // The state a reply published before the master finished writing its message sets once
    // the last payload frame is in (0: none).
    int m_stateAfterWrite = 0;

    // Frames the low-level thread passed on and the high-level thread handled, so that the
    // low-level thread judges a status request after every frame before it.
    std::mutex m_handledLock;
    std::condition_variable m_handledChanged;
    uint64_t m_framesPassed = 0;
    uint64_t m_framesHandled = 0;

    std::atomic<bool> m_runLowLevelTask{false};
    std::atomic<bool> m_runHighLevelTask{false};
    std::atomic<bool> m_runScpiTask{false};
    std::atomic<bool> m_stopping{false};
};

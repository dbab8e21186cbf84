// A scripted spidev port for tests: records every ioctl, answers the mode, word size
// and clock requests, and plays the FPGA's side of the register wire format of
// spi_drv.h against an in-memory register file. Failures are injected by request.
#pragma once

#include "spi_drv.h"

#include <cerrno>
#include <cstring>
#include <linux/spi/spidev.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Shared with FakeSpiIo through a shared_ptr: the test sets the fail fields and registers first,
// then reads the counts and records.
struct FakeSpiState {
    std::string openedPath;
    bool failOpen = false;
    bool failClose = false;
    // Checked first, so the failing request is still appended to requests but answers no setting
    // and runs no transfer.
    unsigned long failRequest = 0;  // this ioctl request fails with EIO
    // Numbers index transfers, so the failing transfer is still recorded; the default -1 matches
    // none.
    int failTransferNumber = -1;    // this transfer (counted from 0) fails
    std::vector<unsigned long> requests;
    int openCount = 0;
    int closeCount = 0;

    uint8_t mode = 0xFF;
    uint8_t bits = 0;
    uint32_t speed = 0;

    struct Transfer {
        std::vector<uint8_t> tx;  // empty when no transmit buffer was given
        uint32_t length = 0;
        uint32_t speedHz = 0;
        uint16_t delayUsecs = 0;
        uint8_t bitsPerWord = 0;
        bool hadRx = false;
    };
    std::vector<Transfer> transfers;

    // Read through operator[], so a register never written answers 0 and gains an entry.
    std::map<uint32_t, uint32_t> registers;  // the FPGA side
    // Copied over the start of the zero-filled answer, as many bytes as both it and the transfer
    // have.
    std::vector<uint8_t> rawAnswer;          // bytes clocked in by a frame with an unknown command
};

class FakeSpiIo : public SpiIo {
public:
    explicit FakeSpiIo(std::shared_ptr<FakeSpiState> state) : m_state(std::move(state)) {}

    int open(const char* path, int) override
    {
        // The path is kept even when the open fails; only successful opens count, and 42 is never
        // checked by close or ioctl.
        m_state->openedPath = path;
        if (m_state->failOpen) {
            errno = ENOENT;
            return -1;
        }
        ++m_state->openCount;
        return 42;
    }

    int close(int) override
    {
        // Counted before the injected failure, so a failed close still counts.
        ++m_state->closeCount;
        if (m_state->failClose) {
            errno = EIO;
            return -1;
        }
        return 0;
    }

    int ioctl(int, unsigned long request, void* argument) override
    {
        m_state->requests.push_back(request);
        if (request == m_state->failRequest) {
            errno = EIO;
            return -1;
        }
        if (answerSpiSettingsRequest(request, argument, m_state->mode, m_state->bits, m_state->speed)) return 0;
        // SPI_IOC_MESSAGE encodes the transfer count in the request, so a message of two or more
        // transfers ends here with ENOTTY.
        if (request != SPI_IOC_MESSAGE(1)) {
            errno = ENOTTY;
            return -1;
        }
        const auto* message = static_cast<const spi_ioc_transfer*>(argument);
        return transfer(*message);
    }

private:
    static uint32_t be32(const uint8_t* p)
    {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    static uint32_t le32(const uint8_t* p)
    {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    int transfer(const spi_ioc_transfer& message)
    {
        // Stored before the failure check, so a transfer failed on purpose still shows what was
        // sent.
        FakeSpiState::Transfer record;
        record.length = message.len;
        record.speedHz = message.speed_hz;
        record.delayUsecs = message.delay_usecs;
        record.bitsPerWord = message.bits_per_word;
        record.hadRx = message.rx_buf != 0;
        const auto* tx = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(message.tx_buf));
        auto* rx = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(message.rx_buf));
        if (tx) record.tx.assign(tx, tx + message.len);
        const int number = static_cast<int>(m_state->transfers.size());
        m_state->transfers.push_back(record);
        if (number == m_state->failTransferNumber) {
            errno = EIO;
            return -1;
        }
        std::vector<uint8_t> answer(message.len, 0);
        playFpga(record.tx, answer);
        if (rx) std::memcpy(rx, answer.data(), answer.size());
        return static_cast<int>(message.len);
    }

    // Frames of 5 or more bytes start with a command byte and a big-endian address; register write
    // and read need exactly 9 bytes with a big-endian value in bytes 5..8, and other lengths fall
    // through.
    void playFpga(const std::vector<uint8_t>& tx, std::vector<uint8_t>& answer)
    {
        auto& regs = m_state->registers;
        if (tx.size() >= 5) {
            const uint32_t address = be32(&tx[1]);
            switch (tx[0]) {
            case SpiDrv::CMD_WRITE_REG:
                if (tx.size() != 9) break;  // a raw frame
                regs[address] = be32(&tx[5]);
                return;
            case SpiDrv::CMD_READ_REG: {
                if (tx.size() != 9) break;
                const uint32_t value = regs[address];
                for (int i = 0; i < 4; ++i) answer[5 + i] = uint8_t(value >> (24 - 8 * i));
                return;
            }
            case SpiDrv::CMD_WRITE_BLOCK:
                // Little-endian words at byte offsets from the address: 13 bytes to 0x100 store
                // tx[5..8] at 0x100 and tx[9..12] at 0x104; a shorter tail is dropped.
                for (size_t i = 5; i + 4 <= tx.size(); i += 4) regs[address + uint32_t(i - 5)] = le32(&tx[i]);
                return;
            case SpiDrv::CMD_READ_BLOCK:
                for (size_t i = 5; i + 4 <= answer.size(); i += 4) {
                    const uint32_t value = regs[address + uint32_t(i - 5)];
                    for (int b = 0; b < 4; ++b) answer[i + b] = uint8_t(value >> (8 * b));
                }
                return;
            default:
                break;
            }
        }
        // Pairs of little-endian address and value follow the command byte: 17 bytes hold two
        // pairs, while 16 bytes get the raw answer.
        if (!tx.empty() && tx[0] == SpiDrv::CMD_WRITE_RANDOM && tx.size() % 8 == 1) {
            for (size_t i = 1; i + 8 <= tx.size(); i += 8) regs[le32(&tx[i])] = le32(&tx[i + 4]);
            return;
        }
        for (size_t i = 0; i < answer.size() && i < m_state->rawAnswer.size(); ++i) answer[i] = m_state->rawAnswer[i];
    }

    std::shared_ptr<FakeSpiState> m_state;
};

// Simulated CAT25640 SPI EEPROM (8 KiB, 64-byte pages, two address bytes), as the settings
// store sees it: RDSR reports RDY (busy) and WEL; WREN sets WEL and WRDI clears it; a WRITE
// without WEL changes nothing; the bytes of a WRITE wrap inside their page; a WRITE clears
// WEL and leaves the chip busy for kBusyPolls status reads, during which it ignores every
// instruction but RDSR; a READ runs on across the whole array. A new chip reads 0xFF.
//
// Failures on request (KAVRI_SIM_FAIL, grammar in sim_env/sim_fail.h; a call number picks
// one transfer, status read or WRITE):
//   eeprom:status     the status register reads 0xFF (always busy)
//   eeprom:transfer   a transfer to the chip fails
//   eeprom:write      a WRITE is accepted but its bytes do not stick
#pragma once

#include "instrument_sdk/SimSpiBus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace OrvakElec::Kavri {

class SimCat25640 final : public SimSpiPeripheral {
public:
    static constexpr size_t kCapacity = 8192;
    static constexpr size_t kPageSize = 64;
    static constexpr int kBusyPolls = 3;

    // Kept in memory only.
    SimCat25640();
    // Loaded from `backingFile` when it exists (a short file reads 0xFF past its end) and
    // written back whole after every write cycle.
    explicit SimCat25640(std::string backingFile);

    bool transfer(const uint8_t* tx, uint8_t* rx, size_t length) override;

    std::array<uint8_t, kCapacity> contents() const;

private:
    void load();
    void save() const;
    void write(const uint8_t* frame, size_t length);

    mutable std::mutex m_mutex;
    std::array<uint8_t, kCapacity> m_memory;
    std::string m_backingFile;
    bool m_writeEnabled = false;
    int m_busyPolls = 0;
};

}  // namespace OrvakElec::Kavri

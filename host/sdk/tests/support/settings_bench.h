// One simulated host board for the settings store tests: the CAT25640 on the EEPROM channel
// behind a recorder, the backup file in a temporary KAVRI_ROOT, a connection handler left on
// another channel and a store on them.
#pragma once

#include "BITManager.h"
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/EEPROM_CAT25.h"
#include "instrument_sdk/SimCat25640.h"
#include "instrument_sdk/SimSpiBus.h"

#include "sim_env/sim_fail.h"
#include "support/settings_fixtures.h"
#include "support/syslog_capture.h"
#include "support/test_connection.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sdk_test {

using Bytes = std::vector<uint8_t>;

inline constexpr const char* kBackupFile = "home/kavri/orvak/config/flash.ini";
inline constexpr uint32_t kOtherChannel = 2;

inline std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// One simulated board: the chip (loaded from `eeprom`, blank when empty) behind a recorder
// on the EEPROM channel, the handler left on another channel, and a store on them.
struct Bench {
    explicit Bench(const Bytes& eeprom = {}, const char* failures = nullptr)
    {
        if (!eeprom.empty()) root.writeFile("chip.bin", text(eeprom));
        chip = std::make_shared<OrvakElec::Kavri::SimCat25640>(root.file("chip.bin"));
        recorder = std::make_shared<RecordingPeripheral>(chip);
        auto bus = std::make_shared<OrvakElec::Kavri::SimSpiBus>();
        bus->attach(OrvakElec::Kavri::SimSpiBus::kEepromChannel, recorder);
        handler = std::make_unique<TestConnection>(OrvakElec::Kavri::simSpiPortsOn(bus));
        handler->ConfigChannelSPI(0, 0);
        uint32_t channel = kOtherChannel;
        handler->SetCommChannel(channel);
        store = std::make_unique<OrvakElec::Kavri::CPersistentData>(handler.get(), sdk_test::kModels);
        store->setEEPROMch(uint8_t(OrvakElec::Kavri::SimSpiBus::kEepromChannel));
        fail.emplace("KAVRI_SIM_FAIL", failures);
        kavri::resetSimFailureCounts();
        sdk_test::clearSyslog();
        BITManager::getInstance(CBIT_PERIOD)->setTestResult(PBIT, EEPROM_TEST, BIT_NOT_PERFORMED, 0);
    }

    Bytes eeprom() const
    {
        const auto all = chip->contents();
        return Bytes(all.begin(), all.begin() + OrvakElec::Kavri::TOTAL_BLOB_SIZE);
    }
    std::string filePath() const { return root.file(kBackupFile); }
    Bytes file() const
    {
        const std::string content = root.readFile(kBackupFile);
        return Bytes(content.begin(), content.end());
    }
    bool putFile(const Bytes& bytes) const { return root.writeFile(kBackupFile, text(bytes)); }
    size_t eepromWrites() const { return recorder->framesOf(OrvakElec::Kavri::EEPROM_CAT25_COMMAND_WRITE).size(); }
    uint32_t channel() const
    {
        uint32_t ch = 0;
        handler->GetCommChannel(ch);
        return ch;
    }

    kavri::testsupport::TempRoot root;
    std::optional<kavri::testsupport::ScopedEnv> fail;
    std::shared_ptr<OrvakElec::Kavri::SimCat25640> chip;
    std::shared_ptr<RecordingPeripheral> recorder;
    std::unique_ptr<TestConnection> handler;
    std::unique_ptr<OrvakElec::Kavri::CPersistentData> store;
};

}  // namespace sdk_test

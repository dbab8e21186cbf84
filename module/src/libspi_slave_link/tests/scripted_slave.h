// A scripted "Slave" back end for the link's tests: the test plays the SPI master frame by
// frame. Name it in dal_config.txt ("Slave backend=script") after registerScriptBackend(); the
// device DAL_Open builds then serves the SpiMaster alive at that time. Its blockReadWrite waits
// briefly for the master to clock a frame and fails when none comes, as a slave port with a
// timeout would, so the module's frame stays for the next transfer.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace spi_slave_test {

using Frame = std::array<uint8_t, 15>;

// Makes the back end "script" known to libregaccess.
void registerScriptBackend();

class SpiMaster final {
public:
    SpiMaster();
    ~SpiMaster();
    SpiMaster(const SpiMaster&) = delete;
    SpiMaster& operator=(const SpiMaster&) = delete;

    // One transfer: the master's frame in, the module's frame of the same transfer out; none
    // when the module did not clock within `bound` (it only catches a link that stopped).
    std::optional<Frame> transfer(const Frame& frame, std::chrono::milliseconds bound = std::chrono::seconds(10));

    // The frame, then idle frames until the module sends one that is not all zero: its answer.
    std::optional<Frame> ask(const Frame& frame, std::chrono::milliseconds bound = std::chrono::seconds(10));

    // Every frame the module sent that was not all zero, in order.
    std::vector<Frame> moduleFrames() const;

    struct Bus;

private:
    std::shared_ptr<Bus> m_bus;
};

}  // namespace spi_slave_test

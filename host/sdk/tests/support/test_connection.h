// A model connection class for tests: counts the mux hooks and reports each one, so a test
// sees where they fall around the transfers; and a simulated peripheral that records every
// frame before the wrapped device answers it.
#pragma once

#include "instrument_sdk/IDeviceConnectionHandler.h"
#include "instrument_sdk/SimSpiBus.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sdk_test {

class TestConnection final : public OrvakElec::Kavri::IDeviceConnectionHandler {
public:
    using IDeviceConnectionHandler::IDeviceConnectionHandler;

    void enableMUX() override { pinEvent("enable", enableCount); }
    void disableMUX() override { pinEvent("disable", disableCount); }
    void configureMuxPins() override { ++configureCount; }

    int enableCount = 0;
    int disableCount = 0;
    int configureCount = 0;
    std::function<void(const std::string&)> onPins;

private:
    void pinEvent(const std::string& what, int& count)
    {
        ++count;
        if (onPins) onPins(what);
    }
};

class RecordingPeripheral final : public OrvakElec::Kavri::SimSpiPeripheral {
public:
    // Without a device behind it the recorder answers zeros.
    explicit RecordingPeripheral(std::shared_ptr<OrvakElec::Kavri::SimSpiPeripheral> device = nullptr)
        : m_device(std::move(device))
    {}

    bool transfer(const uint8_t* tx, uint8_t* rx, size_t length) override
    {
        frames.emplace_back(tx, tx + length);
        if (m_device) return m_device->transfer(tx, rx, length);
        if (rx) std::fill(rx, rx + length, 0);
        return true;
    }

    // The frames that began with `instruction`.
    std::vector<std::vector<uint8_t>> framesOf(uint8_t instruction) const
    {
        std::vector<std::vector<uint8_t>> found;
        for (const auto& frame : frames)
            if (!frame.empty() && frame[0] == instruction) found.push_back(frame);
        return found;
    }

    std::vector<std::vector<uint8_t>> frames;

private:
    std::shared_ptr<OrvakElec::Kavri::SimSpiPeripheral> m_device;
};

}  // namespace sdk_test

// FlashImg: the process-wide owner of the FPGA register device and the FPGA programmer,
// set up on first use from dal_config.txt of the configuration folder and kept between
// burns for the life of the process.
#pragma once

#include "FlashPrg.h"
#include "dal.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace udp_service {

class FlashImg final {
public:
    // Created on first use; destroyInstance frees it (the next getInstance builds a new one).
    static FlashImg* getInstance();
    static void destroyInstance();

    // Opens the register device ("Master" of dal_config.txt in the folder) and builds the
    // programmer, each when not held yet: 0, or -1 with everything released.
    int initFlashImg(const std::string& configFolder);
    // The programmer or the device, set up first when needed; null when that fails.
    FlashPrg* getFlashPrg(const std::string& configFolder);
    DalDevice* getSpiDrv(const std::string& configFolder);
    void releaseResources();

    ~FlashImg();
    FlashImg(const FlashImg&) = delete;
    FlashImg& operator=(const FlashImg&) = delete;

private:
    FlashImg();

    std::mutex m_mutex;
    std::unique_ptr<DalDevice> m_spi_ctrl;
    std::unique_ptr<FlashPrg> m_flash_prg;
};

// The FPGA version register (0x00010) of the board, 0xFFFFFFFF when it cannot be read.
constexpr std::uint32_t kFpgaVersionRegister = 0x00010;
constexpr std::uint32_t kUnreadableVersion = 0xFFFFFFFF;
std::uint32_t readFpgaVersion(const std::string& configFolder);

}  // namespace udp_service

// FPGA configuration-flash programmer ("libfpgaburn").
//
// This stand-in keeps the flash in a file: $KAVRI_ROOT/var/lib/kavri/fpga/flash.bin (the
// path itself in a board build without KAVRI_ROOT). When a load completes, the image's
// length and CRC-32 are recorded beside it in flash.rec, so a verification without an image
// checks that the flash holds one complete, intact image. A load first erases the flash and
// its record, so after a failed load the flash verifies as failed.
//
// Loads and verifications run whole (fpgaLoad, fpgaVerify) or in 100 steps (image_load,
// image_verify): restart = true begins at step 0 (a load erases then), every call handles the
// next hundredth of the image, and calls after the last step do nothing and succeed. Every
// step call must pass the image and length of the call that restarted.
//
// Fault injection (simulation, sim_env/sim_fail.h): KAVRI_SIM_FAIL="fpga:<op>[:<call>[:<code>]]"
// with op "load" or "verify", call the 1-based number of the call in this process (fpgaLoad
// and image_load are load calls, fpgaVerify and image_verify verify calls) or "*" for every
// call, and code the non-zero result that call returns (FLASHPRG_ERR_STORAGE when absent),
// e.g. "fpga:load:1:-7" fails the first load once. An injected load failure still erases the
// flash. FlashPrg::resetCallCounts() starts counting anew.
#pragma once

#include <cstdint>
#include <string>

class DalDevice;

// Results (0 = success).
enum {
    FLASHPRG_OK = 0,
    FLASHPRG_ERR_ARGS = -1,       // no image, length 0 or above FLASHPRG_MAX_IMAGE
    FLASHPRG_ERR_NO_DEVICE = -2,  // built without a register device
    FLASHPRG_ERR_STORAGE = -3,    // the flash cannot be written or read
    FLASHPRG_ERR_SEQUENCE = -4,   // a step without restart, or another image than at restart
    FLASHPRG_ERR_VERIFY = -5,     // the flash differs from the image
};

constexpr uint32_t FLASHPRG_MAX_IMAGE = 16u * 1024 * 1024;
constexpr uint32_t FLASHPRG_STEPS = 100;

class FlashPrg {
public:
    // dev: the FPGA register device (null makes every operation fail with
    // FLASHPRG_ERR_NO_DEVICE); configDir: the caller's configuration folder (unused here).
    FlashPrg(DalDevice* dev, const char* configDir);
    ~FlashPrg() = default;
    FlashPrg(const FlashPrg&) = delete;
    FlashPrg& operator=(const FlashPrg&) = delete;

    int fpgaLoad(const uint8_t* image, uint32_t len);
    // A null image checks the flash against the record of the last completed load.
    int fpgaVerify(const uint8_t* image, uint32_t len);

    int image_load(const uint8_t* image, uint32_t len, bool restart);
    int image_verify(const uint8_t* image, uint32_t len, bool restart);

    // Where the simulated flash lives.
    static std::string flashPath();
    static void resetCallCounts();

private:
    struct Progress {
        const uint8_t* image = nullptr;
        uint32_t len = 0;
        uint32_t nextStep = FLASHPRG_STEPS;  // FLASHPRG_STEPS: done or never started
        // A step call belongs to the run begun by the last restart.
        bool continues(const uint8_t* img, uint32_t length) const
        {
            return image != nullptr && img == image && length == len;
        }
    };
    int startLoad(const uint8_t* image, uint32_t len);
    int loadStep();
    int verifyStep();

    DalDevice* m_dev;
    std::string m_configDir;
    Progress m_load;
    Progress m_verify;
};

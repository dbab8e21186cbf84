// One I2C slave opened by its 7-bit address, with 8- and 16-bit register accesses and a
// sticky error flag: a caller runs a whole sequence and looks at `status` once at the end.
//
// A failed read leaves the caller's variable untouched, so a hand-written read-modify-write
// would still write a value built from whatever the variable held before; modify8/modify16
// write only after a successful read. A handle whose set-up failed still exists: isOpen()
// is false and every access fails. The handle is for one thread; whole sequences on a chip
// that several threads use are serialised by the callers.
#pragma once

#include <cstdint>

constexpr int I2C_OK = 0;
constexpr int I2C_ERR = -1;

class I2CFd final {
public:
    explicit I2CFd(int address);
    // Closes the descriptor when it is 0 or greater (0 included, although isOpen says no).
    ~I2CFd();
    I2CFd(const I2CFd&) = delete;
    I2CFd& operator=(const I2CFd&) = delete;

    bool isOpen() const { return m_fd > 0; }
    int fd() const { return m_fd; }

    // Each is one bus transfer; I2C_OK, or I2C_ERR with `status` set to I2C_ERR.
    int read8(int reg, uint8_t& value);
    int read16(int reg, uint16_t& value);
    int write8(int reg, uint8_t value);
    int write16(int reg, uint16_t value);

    // Reads the register, clears `clearMask`, sets `setMask` and writes the result back;
    // nothing is written when the read failed. I2C_OK or I2C_ERR, `status` as above.
    int modify8(int reg, uint8_t clearMask, uint8_t setMask);
    int modify16(int reg, uint16_t clearMask, uint16_t setMask);

    // I2C_OK after construction, I2C_ERR from the first failed access on; only a caller
    // sets it back (to start a new sequence).
    int status = I2C_OK;

private:
    int result(int transferResult);

    int m_fd;
};

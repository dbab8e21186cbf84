// host_service exports the driver's two entry points and nothing else of it: a library
// loaded into the program resolves them from there and drives the chip through them.
#include "tca8418.h"

#include "sim_board/tca8418_model.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"
#include "wiringPiI2C.h"
#include "wiringpi/sim_i2c_bus.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using kavri::sim_board::Tca8418Model;

using ConfigureFn = int (*)(int, uint32_t, uint32_t);
using IrqHandlerFn = int (*)(int, int, int*, int*, int*);

// Owns one dlopen handle. RTLD_NOW resolves every symbol at load, so the load fails if the program
// does not export a driver entry point the probe calls. The handle is null on failure, closed only
// if it was opened, and never copied, so it is closed once.
class Library {
public:
    explicit Library(const char* path) : m_handle(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (m_handle) ::dlclose(m_handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* handle() const { return m_handle; }
    template <typename Fn>
    Fn function(const char* name) const
    {
        // dlsym gives null for a name the library lacks, so callers check the result before
        // calling it.
        return reinterpret_cast<Fn>(::dlsym(m_handle, name));
    }

private:
    void* m_handle;
};

TEST(Tca8418Export, ALoadedLibraryResolvesBothEntryPointsFromTheProgram)
{
    // The probe returns the addresses it resolved. Equality with the program's own functions shows
    // they come from the program.
    const Library probe(TCA8418_RELAY_PROBE);
    ASSERT_NE(probe.handle(), nullptr) << ::dlerror();
    const auto configure = probe.function<ConfigureFn (*)()>("probe_configure");
    const auto irqHandler = probe.function<IrqHandlerFn (*)()>("probe_irq_handler");
    ASSERT_TRUE(configure && irqHandler);
    EXPECT_EQ(configure(), &tca8418_configure);
    EXPECT_EQ(irqHandler(), &tca8418_irq_handler);
}

// RTLD_DEFAULT searches the global symbols. The two entry points must be found there, and none of
// the driver's internals, wordCount included.
TEST(Tca8418Export, OnlyTheEntryPointsAreInTheDynamicSymbolTable)
{
    EXPECT_NE(::dlsym(RTLD_DEFAULT, "tca8418_configure"), nullptr);
    EXPECT_NE(::dlsym(RTLD_DEFAULT, "tca8418_irq_handler"), nullptr);
    for (const char* internal : {"tca8418_write_byte", "tca8418_read_byte", "tca8418_read_keypad", "Channel_A_ISR",
                                 "Channel_B_ISR", "wordCount"})
        EXPECT_EQ(::dlsym(RTLD_DEFAULT, internal), nullptr) << internal;
}

// Configuring through the probe sets the configuration register to 0x3B. A press of key 57 then
// comes back through the probe as KEY_ENC_ENTER in the press state.
TEST(Tca8418Export, TheLibraryDrivesTheChipThroughTheProgramsDriver)
{
    kavri::testsupport::TempRoot root;
    kavri::testsupport::ScopedEnv noFailures("KAVRI_SIM_FAIL", nullptr);
    const auto chip = std::make_shared<Tca8418Model>();
    kavri::wiringpi_sim::attachI2cDevice(TCA8418_I2C_ADDR, chip);
    const int fd = wiringPiI2CSetup(TCA8418_I2C_ADDR);
    ASSERT_GT(fd, 0);

    const Library probe(TCA8418_RELAY_PROBE);
    ASSERT_NE(probe.handle(), nullptr) << ::dlerror();
    const auto setUp = probe.function<int (*)(int)>("probe_set_up_keypad");
    const auto service = probe.function<int (*)(int, int*, int*, int*)>("probe_service");
    ASSERT_TRUE(setUp && service);
    EXPECT_EQ(setUp(fd), 0);
    EXPECT_EQ(chip->peek(REG_CFG), 0x3B);
    chip->pressKey(57);
    int row = 0, col = 0, state = 0;
    EXPECT_EQ(service(fd, &row, &col, &state), 0);
    EXPECT_EQ((col << 4) + row, KEY_ENC_ENTER);
    EXPECT_EQ(state, KEY_EVENT_VALUE);

    // Detaches the model from the address before the descriptor is closed.
    kavri::wiringpi_sim::attachI2cDevice(TCA8418_I2C_ADDR, nullptr);
    ::close(fd);
}

}  // namespace

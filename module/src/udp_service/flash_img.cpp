/*
 * Keeps one lazily built FlashImg per process, owning the register device opened through the DAL
 * and the programmer built on that device, both guarded by the instance's mutex. getFlashPrg and
 * getSpiDrv each call initFlashImg first, so whichever comes first opens the device, and the
 * programmer is made only once a device exists. releaseResources and the destructor free them in
 * reverse order, and readFpgaVersion uses the device alone.
 */
#include "flash_img.h"

#include "udp_log.h"

#include "regaccess.h"

namespace udp_service {

namespace {

std::mutex g_instanceMutex;
std::unique_ptr<FlashImg> g_instance;

// The programmer's own folder when the configuration folder is not known.
constexpr const char* kDefaultProgrammerFolder = "/var/volatile";

}  // namespace

FlashImg::FlashImg()
{
    UDP_LOG(LogLevel_INFO, "FlashImg instance created");
}

FlashImg::~FlashImg()
{
    releaseResources();
    UDP_LOG(LogLevel_INFO, "FlashImg instance destroyed");
}

FlashImg* FlashImg::getInstance()
{
    const std::lock_guard<std::mutex> guard(g_instanceMutex);
    // Built under the lock, so concurrent first calls share one instance.
    if (!g_instance) g_instance.reset(new FlashImg());
    return g_instance.get();
}

void FlashImg::destroyInstance()
{
    const std::lock_guard<std::mutex> guard(g_instanceMutex);
    g_instance.reset();
}

int FlashImg::initFlashImg(const std::string& configFolder)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_spi_ctrl) {
        const std::string dalConfig = configFolder + "/dal_config.txt";
        // A failed configuration is only logged; opening "Master" is still tried and alone decides
        // the result.
        if (DAL_ConfigureSystem(dalConfig.c_str()) != 0) UDP_LOG(LogLevel_ERROR, "Error: Could not load config file.");
        m_spi_ctrl.reset(DAL_Open("Master", 0));
        if (!m_spi_ctrl) {
            UDP_LOG(LogLevel_ERROR, "Failed to initialize SPI");
            m_flash_prg.reset();
            return -1;
        }
        UDP_LOG(LogLevel_INFO, "SPIDrv initialized, (addr = %p)", static_cast<void*>(m_spi_ctrl.get()));
    }
    if (!m_flash_prg) {
        // An empty folder gives the programmer the fixed default folder, while the DAL file above
        // is still looked up as "/dal_config.txt".
        const std::string path = configFolder.empty() ? kDefaultProgrammerFolder : configFolder;
        m_flash_prg = std::make_unique<FlashPrg>(m_spi_ctrl.get(), path.c_str());
        UDP_LOG(LogLevel_INFO, "FlashPrg initialized (addr = %p) path = %s", static_cast<void*>(m_flash_prg.get()),
                path.c_str());
    }
    return 0;
}

FlashPrg* FlashImg::getFlashPrg(const std::string& configFolder)
{
    if (initFlashImg(configFolder) != 0) {
        UDP_LOG(LogLevel_ERROR, "Unable to initialize FlashImg object");
        return nullptr;
    }
    return m_flash_prg.get();
}

DalDevice* FlashImg::getSpiDrv(const std::string& configFolder)
{
    if (initFlashImg(configFolder) != 0) {
        UDP_LOG(LogLevel_ERROR, "Unable to initialize FlashImg object");
        return nullptr;
    }
    return m_spi_ctrl.get();
}

void FlashImg::releaseResources()
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    // The programmer uses the device: it goes first.
    m_flash_prg.reset();
    m_spi_ctrl.reset();
}

std::uint32_t readFpgaVersion(const std::string& configFolder)
{
    DalDevice* device = FlashImg::getInstance()->getSpiDrv(configFolder);
    std::uint32_t version = kUnreadableVersion;
    // A null device and a read not answering DAL_OK both yield kUnreadableVersion, so callers see
    // one value for every failure.
    if (!device || device->regRead(kFpgaVersionRegister, version) != DAL_OK) return kUnreadableVersion;
    return version;
}

}  // namespace udp_service

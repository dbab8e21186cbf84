/*
 * Simulates the FPGA flash programmer on top of FlashStore. A load erases the store, writes the
 * image in FLASHPRG_STEPS slices and, after the last slice, records the image's length and CRC; a
 * verify reads the slices back and compares them. m_load and m_verify hold the run that the
 * stepped calls continue, and every failure resets them, so the next step call needs a restart.
 * Each public operation counts itself for KAVRI_SIM_FAIL injection before any argument check.
 */
#include "FlashPrg.h"

#include "flash_store.h"

#include <modutils.h>

#include "sim_env/sim_fail.h"

#include <algorithm>
#include <vector>

namespace {

// Byte range [begin, end) of one step of an image of `len` bytes.
void stepRange(uint32_t step, uint32_t len, uint64_t& begin, uint64_t& end)
{
    // For len 250, step 0 covers [0,2), step 1 covers [2,5) and step 99 covers [247,250). With len
    // 1, only step 99 gets a byte and the other steps are empty.
    begin = static_cast<uint64_t>(len) * step / FLASHPRG_STEPS;
    end = static_cast<uint64_t>(len) * (step + 1) / FLASHPRG_STEPS;
}

bool validImage(const uint8_t* image, uint32_t len)
{
    return image && len > 0 && len <= FLASHPRG_MAX_IMAGE;
}

// Counts one load or verify call; the result KAVRI_SIM_FAIL asks it to return, else FLASHPRG_OK.
int injectedResult(const char* operation)
{
    const kavri::SimFailure failure = kavri::simFailure("fpga", operation);
    // An entry without a code fails with FLASHPRG_ERR_STORAGE.
    return failure ? failure.codeOr(FLASHPRG_ERR_STORAGE) : FLASHPRG_OK;
}

uint32_t crc32Of(const uint8_t* data, size_t len)
{
    const Utils* utils = Utils::getInstance();
    return utils->crc32_signoff(utils->calculate_crc32(utils->crc32_init(), data, len));
}

}  // namespace

FlashPrg::FlashPrg(DalDevice* dev, const char* configDir) : m_dev(dev), m_configDir(configDir ? configDir : "") {}

std::string FlashPrg::flashPath()
{
    return fpgaburn::FlashStore::imagePath();
}

void FlashPrg::resetCallCounts()
{
    kavri::resetSimFailureCounts("fpga");
}

int FlashPrg::startLoad(const uint8_t* image, uint32_t len)
{
    // Cleared before the erase, so a failed erase leaves no run for a later step call to continue.
    m_load = Progress{};
    if (!fpgaburn::FlashStore::erase()) return FLASHPRG_ERR_STORAGE;
    m_load.image = image;
    m_load.len = len;
    m_load.nextStep = 0;
    return FLASHPRG_OK;
}

int FlashPrg::loadStep()
{
    if (m_load.nextStep >= FLASHPRG_STEPS) return FLASHPRG_OK;
    uint64_t begin = 0, end = 0;
    stepRange(m_load.nextStep, m_load.len, begin, end);
    if (!fpgaburn::FlashStore::write(begin, m_load.image + begin, end - begin)) {
        m_load = Progress{};
        return FLASHPRG_ERR_STORAGE;
    }
    // The record is written only once the last slice is stored, so an interrupted load leaves the
    // store without a record and a null-image verify then fails.
    if (++m_load.nextStep == FLASHPRG_STEPS &&
        !fpgaburn::FlashStore::writeRecord(m_load.len, crc32Of(m_load.image, m_load.len))) {
        m_load = Progress{};
        return FLASHPRG_ERR_STORAGE;
    }
    return FLASHPRG_OK;
}

int FlashPrg::verifyStep()
{
    if (m_verify.nextStep >= FLASHPRG_STEPS) return FLASHPRG_OK;
    uint64_t begin = 0, end = 0;
    stepRange(m_verify.nextStep, m_verify.len, begin, end);
    // The last step also compares the stored size, so bytes beyond the image fail the verify.
    const bool last = m_verify.nextStep + 1 == FLASHPRG_STEPS;
    std::vector<uint8_t> stored;
    int result = FLASHPRG_OK;
    if (!fpgaburn::FlashStore::read(begin, end - begin, stored))
        result = FLASHPRG_ERR_STORAGE;
    else if (stored.size() != end - begin || !std::equal(stored.begin(), stored.end(), m_verify.image + begin))
        result = FLASHPRG_ERR_VERIFY;
    else if (last && fpgaburn::FlashStore::size() != static_cast<long long>(m_verify.len))
        result = FLASHPRG_ERR_VERIFY;
    if (result != FLASHPRG_OK) {
        m_verify = Progress{};
        return result;
    }
    ++m_verify.nextStep;
    return FLASHPRG_OK;
}

int FlashPrg::image_load(const uint8_t* image, uint32_t len, bool restart)
{
    // Counted before the device and argument checks, so rejected calls still use up a call number.
    const int injected = injectedResult("load");
    if (!m_dev) return FLASHPRG_ERR_NO_DEVICE;
    if (!validImage(image, len)) return FLASHPRG_ERR_ARGS;
    if (restart) {
        const int rc = startLoad(image, len);
        if (rc != FLASHPRG_OK) return rc;
    } else if (!m_load.continues(image, len)) {
        m_load = Progress{};
        return FLASHPRG_ERR_SEQUENCE;
    }
    // Applied after startLoad, so an injected failure on a restart still leaves the flash erased.
    if (injected != FLASHPRG_OK) {
        m_load = Progress{};
        return injected;
    }
    return loadStep();
}

int FlashPrg::image_verify(const uint8_t* image, uint32_t len, bool restart)
{
    const int injected = injectedResult("verify");
    if (!m_dev) return FLASHPRG_ERR_NO_DEVICE;
    if (!validImage(image, len)) return FLASHPRG_ERR_ARGS;
    if (restart) {
        // Unlike a load restart, this erases nothing and only rewinds the run.
        m_verify.image = image;
        m_verify.len = len;
        m_verify.nextStep = 0;
    } else if (!m_verify.continues(image, len)) {
        m_verify = Progress{};
        return FLASHPRG_ERR_SEQUENCE;
    }
    if (injected != FLASHPRG_OK) {
        m_verify = Progress{};
        return injected;
    }
    return verifyStep();
}

int FlashPrg::fpgaLoad(const uint8_t* image, uint32_t len)
{
    const int injected = injectedResult("load");
    if (!m_dev) return FLASHPRG_ERR_NO_DEVICE;
    if (!validImage(image, len)) return FLASHPRG_ERR_ARGS;
    int rc = startLoad(image, len);
    if (rc == FLASHPRG_OK && injected != FLASHPRG_OK) rc = injected;
    while (rc == FLASHPRG_OK && m_load.nextStep < FLASHPRG_STEPS) rc = loadStep();
    // Cleared even on success, so an image_load without restart after fpgaLoad returns
    // FLASHPRG_ERR_SEQUENCE.
    m_load = Progress{};
    return rc;
}

int FlashPrg::fpgaVerify(const uint8_t* image, uint32_t len)
{
    const int injected = injectedResult("verify");
    if (!m_dev) return FLASHPRG_ERR_NO_DEVICE;
    if (injected != FLASHPRG_OK) return injected;

    std::vector<uint8_t> stored;
    const long long size = fpgaburn::FlashStore::size();
    if (size < 0) return FLASHPRG_ERR_VERIFY;  // never programmed
    // A stored size above the image limit is reported as a storage fault rather than read into
    // memory.
    if (size > FLASHPRG_MAX_IMAGE || !fpgaburn::FlashStore::read(0, static_cast<uint64_t>(size), stored))
        return FLASHPRG_ERR_STORAGE;

    // Without an image, len is ignored and the store is judged against the record of the last
    // completed load.
    if (!image) {
        uint32_t recordLen = 0, recordCrc = 0;
        if (!fpgaburn::FlashStore::readRecord(recordLen, recordCrc)) return FLASHPRG_ERR_VERIFY;
        const bool intact = stored.size() == recordLen && crc32Of(stored.data(), stored.size()) == recordCrc;
        return intact ? FLASHPRG_OK : FLASHPRG_ERR_VERIFY;
    }
    if (!validImage(image, len)) return FLASHPRG_ERR_ARGS;
    const bool same = stored.size() == len && std::equal(stored.begin(), stored.end(), image);
    return same ? FLASHPRG_OK : FLASHPRG_ERR_VERIFY;
}

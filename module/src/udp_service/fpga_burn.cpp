/*
 * Reads an FPGA image file into memory and burns it through the process-wide programmer, reporting
 * each round to the sender. burnFpgaImage runs every load round, then every verify round,
 * numbering progress packets across both operations; the first failing step sends the error packet
 * and stops the burn. In simulation the rounds still send progress but make no programming call.
 */
#include "fpga_burn.h"

#include "flash_img.h"
#include "udp_log.h"

#include "maint/block_transfer.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace udp_service {

namespace {

using kavri::maint::BurnReport;
using kavri::maint::kBurnLoadRounds;
using kavri::maint::kBurnVerifyRounds;

// One programming operation of the programmer (image_load or image_verify).
using Step = int (FlashPrg::*)(const std::uint8_t*, std::uint32_t, bool);

// Runs the rounds of one operation; the error packet and false when a step fails.
bool runRounds(FlashPrg& programmer, Step step, unsigned rounds, unsigned firstReport, const char* failure,
               const std::uint8_t* image, std::uint32_t length, const BurnReport& report, PacketSink& sink,
               bool simulation)
{
    // Progress follows each round, so round r reports firstReport + r; with 50 load rounds,
    // verify's first report is 50.
    for (unsigned round = 0; round < rounds; ++round) {
        if (!simulation) {
            // Two calls a round; only the very first restarts the programmer.
            int result = (programmer.*step)(image, length, round == 0);
            // The second call runs only when the first returned 0; whichever nonzero result comes
            // is logged and reported.
            if (result == 0) result = (programmer.*step)(image, length, false);
            if (result != 0) {
                UDP_LOG(LogLevel_ERROR, "%s, result=%d", failure, result);
                sink.send(report.failed(result), 0);
                return false;
            }
        }
        errno = 0;
        sink.send(report.progress(firstReport + round), 0);
    }
    return true;
}

}  // namespace

bool readFpgaImage(const std::string& path, std::uint32_t expected, std::vector<std::uint8_t>& image)
{
    const kavri::UniqueFd fd = kavri::openRegular(path, O_RDONLY | O_NOFOLLOW);
    if (!fd) {
        UDP_LOG(LogLevel_ERROR, "Unable to open FPGA image file: %s", path.c_str());
        return false;
    }
    UDP_LOG(LogLevel_DEBUG, "Loading file ... [expected file size = %u]", expected);
    // One byte more than a module takes, so a larger file shows as one.
    image.assign(kavri::maint::kFpgaImageMaxBytes + 1, 0);
    const ssize_t got = kavri::readFully(fd.get(), image.data(), image.size());
    if (got < 0) {
        UDP_LOG(LogLevel_ERROR, "Unable to read FPGA image file %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    image.resize(static_cast<std::size_t>(got));
    // A short file fails the equality test; an oversized one fails the second test even if
    // expected matches its capped size.
    if (image.size() != expected || image.size() > kavri::maint::kFpgaImageMaxBytes) {
        UDP_LOG(LogLevel_ERROR, "FPGA Image size read (%zu) doesn't macthes bytes transfered (%u)", image.size(),
                expected);
        return false;
    }
    return true;
}

std::optional<kavri::maint::Datagram> burnFpgaImage(const std::uint8_t* image, std::uint32_t length,
                                                    const BurnReport& report, PacketSink& sink,
                                                    const std::string& configFolder, bool simulation)
{
    FlashImg* flash = FlashImg::getInstance();
    FlashPrg* programmer = flash ? flash->getFlashPrg(configFolder) : nullptr;
    if (!programmer) {
        UDP_LOG(LogLevel_ERROR, "%s", flash ? "Unable to acquire FlashPrg" : "Unable to get FlashImg instance");
        // Dropping the instance lets the next burn start from a fresh FlashImg and try opening the
        // device again.
        FlashImg::destroyInstance();
        return std::nullopt;
    }
    if (!runRounds(*programmer, &FlashPrg::image_load, kBurnLoadRounds, 0, "Failed to burn FPGA image (load)", image,
                   length, report, sink, simulation) ||
        !runRounds(*programmer, &FlashPrg::image_verify, kBurnVerifyRounds, kBurnLoadRounds,
                   "Failed to verify FPGA image", image, length, report, sink, simulation))
        return std::nullopt;
    sink.send(report.finished(), 0);
    UDP_LOG(LogLevel_INFO, "Done writing FPGA image");
    // The caller gets the repeat packet only when both operations succeeded.
    return report.finishedRepeat();
}

}  // namespace udp_service

// The message scan of the C interface: the input's own scanner, kept in the caller's struct.
#include <cstring>
#include <type_traits>

#include "lexer.h"
#include "scpi/scpi.h"

namespace {

using scpi::LexScanner;

// load and store copy the scanner as raw bytes into the caller's opaque struct, which these checks
// make valid.
static_assert(std::is_trivially_copyable<LexScanner>::value, "the scan state is copied as bytes");
static_assert(sizeof(LexScanner) <= sizeof(scpi_message_scan_t), "scpi_message_scan_t is too small");

LexScanner load(const scpi_message_scan_t& scan)
{
    LexScanner scanner;
    std::memcpy(static_cast<void*>(&scanner), scan.internal, sizeof scanner);
    return scanner;
}

void store(scpi_message_scan_t& scan, const LexScanner& scanner)
{
    std::memcpy(scan.internal, static_cast<const void*>(&scanner), sizeof scanner);
}

// Runs one scanner step on the caller's scan state.
template <typename Step>
size_t scanStep(scpi_message_scan_t* scan, const char* data, size_t len, Step step)
{
    // A null scan or data, or an empty range, answers 0 and leaves the state as it was.
    if (scan == nullptr || data == nullptr || len == 0) return 0;
    LexScanner scanner = load(*scan);
    const size_t end = step(scanner);
    // Writing the advanced state back lets the next call continue in the middle of a message,
    // string or block.
    store(*scan, scanner);
    return end;
}

}  // namespace

extern "C" {

void SCPI_MessageScanInit(scpi_message_scan_t* scan)
{
    if (scan == nullptr) return;
    *scan = scpi_message_scan_t{};
    // The struct was zeroed first, so no bytes beyond the scanner's own stay undefined.
    store(*scan, LexScanner());
}

size_t SCPI_MessageScan(scpi_message_scan_t* scan, const char* data, size_t len)
{
    return scanStep(scan, data, len, [&](LexScanner& scanner) { return scanner.messageEnd(data, len); });
}

size_t SCPI_MessageScanToBlock(scpi_message_scan_t* scan, const char* data, size_t len)
{
    return scanStep(scan, data, len, [&](LexScanner& scanner) { return scanner.messageOrBlockEnd(data, len); });
}

// 0 outside a definite-length block or for a null scan.
uint64_t SCPI_MessageScanBlockLeft(const scpi_message_scan_t* scan)
{
    return scan == nullptr ? 0 : load(*scan).blockBytesLeft();
}

// One-shot form with a fresh state: the length of the first message including its newline, or 0.
size_t SCPI_MessageLength(const char* data, size_t len)
{
    scpi_message_scan_t scan;
    SCPI_MessageScanInit(&scan);
    return SCPI_MessageScan(&scan, data, len);
}

}  // extern "C"

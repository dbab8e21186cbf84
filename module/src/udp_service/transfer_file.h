// The file a block transfer ("MXPD" image, "MXSU" archive) fills: it carries out what each
// transfer step asks (maint/block_transfer.h) and keeps the descriptor.
//
// A staged file is received as "<path>.part" and takes its name only when the transfer ends
// (synced, renamed, folder synced), so an abandoned, restarted or refused transfer never
// stands where the module takes the archive from; the part file is removed then. Files are
// opened without following a link. A private folder (the FPGA image's) is made with mode 0700
// and used only while it is this user's own, no link, and closed to everyone else.
#pragma once

#include "maint/block_transfer.h"
#include "posix/atomic_file.h"
#include "posix/unique_fd.h"

#include <string>

namespace udp_service {

// Makes a folder and its parents when missing; a private folder must then be a folder of this
// user that group and others cannot enter (mode 0700 when made here), reached without a link.
bool ensureFolder(const std::string& folder, bool privateFolder);

class TransferFile {
public:
    TransferFile(std::string path, bool staged, bool privateFolder);

    // Acts on one step; false when the file could not be opened, written or finished (the
    // caller then sends no reply and starts the transfer over).
    bool apply(const kavri::maint::TransferStep& step, const kavri::maint::Datagram& d);

    // Closes and removes what is being received (a leftover part file after a restart too).
    void discard();

    // Where a finished transfer is.
    const std::string& path() const { return m_path; }
    // Where the bytes go while the transfer runs.
    const std::string& receivingPath() const { return m_receiving; }
    // What the last failure was, for the log.
    const std::string& errorText() const { return m_error; }

private:
    bool open();
    bool store(const kavri::maint::Datagram& d, std::uint16_t size);
    bool finish(std::uint32_t total);
    bool fail(const std::string& what);
    static const char* finishFailure(kavri::FileStep step);

    std::string m_path;
    std::string m_receiving;
    bool m_staged;
    bool m_privateFolder;
    kavri::UniqueFd m_fd;                   // an unstaged file
    kavri::StreamingReplacement m_staging;  // a staged one
    std::string m_error;
};

}  // namespace udp_service

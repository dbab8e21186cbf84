// An EEPROM emulated by one file, the backup copy of the host's device settings blob:
// "/home/kavri/orvak/config/flash.ini" (under KAVRI_ROOT in simulation). The whole file is
// held in memory; every write replaces the file atomically (temporary file, fsync, rename)
// under an flock on the side file "flash.ini.lock", so a failed save leaves the previous
// file whole and concurrent savers never interleave. Loading takes no lock: it sees either
// the old or the new file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class NullEeprom final {
public:
    static const char* const dir_path;
    static const char* const filename;

    NullEeprom();

    // Creates the missing folders of the path and loads the file (a missing file is an
    // empty image); false, with the reason on stderr, when that fails.
    bool init();
    // `length` bytes of the image from `offset`; false beyond its end.
    bool read(uint32_t offset, uint8_t* buffer, size_t length) const;
    // Copies `data` in at `offset`, growing the image with zeros as needed, and rewrites
    // the file; true when the file holds the new image.
    bool write(uint32_t offset, const uint8_t* data, size_t length);
    size_t size() const;

private:
    bool _ensure_directory() const;
    bool _load_file();
    bool _save_file() const;

    std::string _fullpath;  // empty when the path does not fit a path buffer
    std::vector<uint8_t> _storage;
};

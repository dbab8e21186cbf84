/*
 * Reads the release mark and judges the folder it names. readReleaseMark caps the length, reads
 * one line and compares it with the measured size; folderRefusal then checks the syntax, resolves
 * links and requires a folder strictly inside the resolved upgrade folder.
 */
#include "release_mark.h"

#include "host_utils/kavri_fs_utils.h"
#include "shellcmd/privileged.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace fw_installer {

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// The path with every link and "." or ".." resolved; empty when it does not exist.
std::string resolved(const std::string& path, std::string& why)
{
    // With a null buffer realpath allocates the result, which FreeDeleter frees; on failure
    // errno's text goes to why.
    const std::unique_ptr<char, FreeDeleter> real(::realpath(path.c_str(), nullptr));
    if (!real) {
        why = std::strerror(errno);
        return {};
    }
    return real.get();
}

std::string folderRefusal(const std::string& folder, const std::string& upgradeFolder)
{
    if (!kavri::priv::releaseFolderAcceptable(folder)) return "not an absolute path free of control characters";
    std::string why;
    const std::string real = resolved(folder, why);
    if (real.empty()) return "cannot be resolved: " + why;
    const std::string upgrade = resolved(upgradeFolder, why);
    if (upgrade.empty()) return "the upgrade folder " + upgradeFolder + " cannot be resolved: " + why;
    // A link or ".." may lead anywhere; only what it resolves to counts.
    if (real.size() <= upgrade.size() + 1 || real.compare(0, upgrade.size() + 1, upgrade + "/") != 0)
        return "resolves to " + real + ", outside the upgrade folder " + upgrade;
    // Only paths strictly inside get here: with upgrade "/a/up", "/a/up/rel" passes, while "/a/up"
    // and "/a/upx" were refused. The resolved path must then be a folder.
    struct stat info {};
    if (::stat(real.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "not a folder";
    return {};
}

}  // namespace

ReleaseMark readReleaseMark(const std::string& markPath, size_t length, const std::string& upgradeFolder)
{
    ReleaseMark mark;
    if (length > kMaxMarkLength) {
        // Only its last piece would be read: a cut or spliced path.
        mark.refusal =
            "the mark holds " + std::to_string(length) + " characters, more than " + std::to_string(kMaxMarkLength);
        return mark;
    }
    char buff_line[KAVRI_TXT_LINE_BUFFER] = {};
    KavriFSUtils::getInstance()->readTxtLineToFile(markPath.c_str(), buff_line);
    mark.folder = buff_line;
    // The text up to its first NUL must match the measured size; any difference refuses the mark
    // without judging its folder.
    if (mark.folder.size() != length) {
        mark.refusal = "the mark changed while it was read, or holds a NUL";
        return mark;
    }
    mark.refusal = folderRefusal(mark.folder, upgradeFolder);
    return mark;
}

std::string printable(const std::string& text)
{
    std::string shown = text;
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        // Only bytes below 0x20 and DEL become "?"; bytes of 0x80 and above stay.
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return shown;
}

}  // namespace fw_installer

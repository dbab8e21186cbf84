// The checks every package from outside passes before anything in it is used: the archive is
// listed before it is unpacked (no absolute or ".." member), unpacked by the system's tar
// through an argument vector without the archive's owners and permission bits, and the
// unpacked tree is walked without following links (no device, FIFO, socket, set-uid or
// set-gid entry, no hard link). Refusals say why in `why`.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kavri::package {

struct UnpackRules {
    // Links that stay inside the folder are kept. Without, a link or hard-link member is refused
    // when the archive is listed, and any link met by the walk.
    bool linksInside = true;
    // Only a gzip-compressed archive ("-z"); otherwise tar takes any compression it knows.
    bool gzipOnly = false;
    // Each tar run is killed after this long and counts as failed (zero: no limit).
    std::chrono::milliseconds childLimit = std::chrono::milliseconds::zero();
};

// A member name that would land outside the folder it is unpacked into: absolute, or with a
// ".." part.
bool memberEscapes(const std::string& member);

// Lists the archive and unpacks it into `folder`, then checks the whole folder with checkTree.
// Refused: an archive that does not list cleanly, a refused member, a failed tar run and a
// tree that fails the walk; what the archive unpacked is removed again. `unpacked` receives the
// paths of the archive's top entries in `folder`.
bool unpackArchive(const std::string& archive, const std::string& folder, std::vector<std::string>& unpacked,
                   std::string& why, const UnpackRules& rules = UnpackRules());
bool unpackArchive(const std::string& archive, const std::string& folder, std::string& why,
                   const UnpackRules& rules = UnpackRules());
// Removes what an unpacking put there (links removed, never followed).
void removeUnpacked(const std::vector<std::string>& unpacked);

// Walks the tree below `folder` without following links. Refused: a link leading out of
// `folder` or nowhere (any link without linksInside), a device, FIFO or socket, a set-uid or
// set-gid bit, a file with more than one name, a tree deeper than any release.
bool checkTree(const std::string& folder, std::string& why, bool linksInside = true);

// Removes `path` with all it holds; a link is removed, never followed.
void removeTree(const std::string& path);

// The names in `folder` in name order, without "." and ".."; false when it cannot be read.
bool folderEntries(const std::string& folder, std::vector<std::string>& names);
// `folder` "/" `name`, without doubling a trailing "/".
std::string joinPath(const std::string& folder, const std::string& name);
// The path with every link resolved, or empty when it does not resolve.
std::string resolvedPath(const std::string& path);
// Whether the resolved `path` lies below the resolved folder `realFolder` (not the folder itself).
bool pathInside(const std::string& path, const std::string& realFolder);

}  // namespace kavri::package

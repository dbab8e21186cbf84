// The file work of a host package after its archives are unpacked and checked (the package
// checks of host_utils): the entries of the unpacked tree found without following links, the
// module package copied. No shell is involved anywhere: every name from a package stays a
// plain argument or path.
#pragma once

#include "instrument_sdk/ModuleUpdate.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace OrvakElec::Kavri::host_package {

// The staging folder's parts (its path and markers are the update folder's, shared with the
// firmware installer).
constexpr const char* SOFT_PACKAGE = "software_update.tar.gz";
constexpr const char* SW_UPDATE_PATH_KAVRIX = KAVRIX_SW_UPDATE_PATH;
constexpr const char* MODULE_PACKAGE_KEY = KAVRIXFILEKEYWORD;
constexpr const char* RELEASE_FOLDER = "patch";
constexpr const char* OWNER_ACCOUNT = "kavri";
// Receive time-out during a transfer, seconds.
constexpr int RECV_TIMEOUT_S = 5;

// The two keys of a device family: its firmware folder and its host firmware archive.
struct FamilyKeys {
    const char* pre_name;
    const char* readFolder;
};

// The keys of a DeviceProductType; null for any other value.
const FamilyKeys* familyKeys(int deviceType);

enum class EntryKind {
    File,
    Folder
};

// The entry of `folder` whose name holds `key` and that is of `kind` itself (a link never
// counts), lying inside `folder`: the first in name order, as "<folder>/<name>"; the other
// matches are logged. Empty when none.
std::string findEntry(const std::string& folder, std::string_view key, EntryKind kind);

// True when `path` is a folder itself (not a link to one).
bool isFolder(const std::string& path);

// Copies the regular file `source` into `folder` under its own name, replacing any file of
// that name at once (never a partial copy); `copied` receives the new path.
bool copyInto(const std::string& source, const std::string& folder, std::string& copied, std::string& why);

// Creates the folder and its parents (mode 0755) and, on the board, gives it to the product's
// account when it exists (a simulated build already runs as that account).
void makeOwnedFolder(const std::string& folder);

}  // namespace OrvakElec::Kavri::host_package

// Module software packages and FPGA images pushed to every installed module as one SCPI
// command carrying the whole file as a definite-length block. The update folder is shared
// with the maintenance server and the firmware installer, so every push (and the staging
// and clean-up of packages) holds the one update lock; a caller that holds it already uses
// the Scpi_Kavrix operations that take a named file.
#pragma once

#include "datakavri/upgrade_paths.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The keys of the update folder's file names.
constexpr const char* KAVRIXFILEKEYWORD = "zrx_module";
constexpr const char* KAVRIXFPGAFILEKEYWORD = "fpga_image";
// Names under which the SCPI uploads store their block.
constexpr const char* SW_UPD_PKG = "zrx_module_1.2.3.tar.gz";
constexpr const char* FPGA_UPD_PKG = "fpga_image.bin";
// The module's command words, and its restart command (12 bytes).
constexpr const char* RSBPI_SYST_UPD_SOFT = ":SYST:UPD:SOFT";
constexpr const char* RSBPI_SYST_UPD_FPGA = ":SYST:UPD:FPGA";
constexpr const char* RSBPI_SYST_RESTART = ":SYST:REST\r\n";

namespace kavri::update {

// builtinPath(KAVRIX_SW_UPDATE_PATH).
std::string updateFolder();

// "<command> #<digit count><size>" followed by the data and CR LF. Throws std::bad_alloc.
std::string updateMessage(std::string_view command, std::string_view data);

// The update file of `folder`: a regular file (never a folder or a link) whose name holds
// `key`; the file named `preferred` when there is one (null: no preference), otherwise the
// first match in name order. Empty when none matches or the folder cannot be read. `names`
// (when given) receives every entry's name in name order.
std::string findUpdateFile(const std::string& folder, std::string_view key, const char* preferred = nullptr,
                           std::vector<std::string>* names = nullptr);

// Held by every push, the SCPI uploads' store and push, and the maintenance server's
// staging and clean-up of the update folder. Not recursive.
std::mutex& updateLock();

}  // namespace kavri::update

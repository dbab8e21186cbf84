// Internal: what the program harnesses (ModuleServer, ModuleUdpService) share.
#pragma once

#include "testsupport/module_root.h"

#include <string>

namespace kavri::testsupport::detail {

// Writes a harness's module folder; false, with the reason in `error`, when the harness has
// no temporary root or subnet (`ready` false) or the folder cannot be written.
inline bool writeHarnessFolder(bool ready, ModuleRoot& module, std::string& error)
{
    if (!ready) {
        error = "no temporary root or no subnet";
        return false;
    }
    if (module.write()) return true;
    error = module.errorText();
    return false;
}

}  // namespace kavri::testsupport::detail

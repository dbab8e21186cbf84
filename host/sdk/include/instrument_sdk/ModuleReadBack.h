// What a module tells of its channel record: the elements the host reads back from a module
// that answers again after a request or poll it did not answer (it may have restarted, or
// applied a message late), each with the host's own query of the element, sent straight to
// the module.
#pragma once

#include <string>
#include <vector>

#include "datakavri/kavri_element.h"

namespace OrvakElec::Kavri {

struct ModuleReadBackQuery {
    KavriElement element;
    std::string query;  // e.g. ":FREQuency?", without line end
};

// Every element a recall pushes (in push order), then the states only the module's own
// commands set (list and pattern state, reference source) and its calibration date and SCPI
// revision. Elements whose query needs a parameter (list and pattern definitions) and the
// temperature (the poll's own) are not read back.
const std::vector<ModuleReadBackQuery>& moduleReadBackQueries();

// A command pattern without its optional parts: "[:SOURce]:LIST[:STATe]?" gives ":LIST?".
std::string withoutOptionalParts(const char* pattern);

}  // namespace OrvakElec::Kavri

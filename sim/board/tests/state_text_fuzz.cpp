// The board's state files are written by other processes (tests, kavri_hwsim, a person): their
// parsers take any bytes without crashing, and what they accept they write back the same.
#include "sim_board/board_state.h"
#include "sim_board/mcp23017_model.h"
#include "sim_board/register_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kavri::sim_board;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<Mcp23017Model> chip = Mcp23017Model::fromText(text)) {
        const std::optional<Mcp23017Model> again = Mcp23017Model::fromText(chip->toText());
        if (!again || again->toText() != chip->toText()) std::abort();
    }
    for (const ChipKind kind : {ChipKind::Charger, ChipKind::Battery}) {
        if (const std::optional<RegisterFile> file = RegisterFile::fromText(kind, text)) {
            const std::optional<RegisterFile> again = RegisterFile::fromText(kind, file->toText());
            if (!again || again->toText() != file->toText()) std::abort();
        }
    }
    for (const std::string_view line : linesOf(text)) {
        const std::optional<Fault> fault = parseFault(wordsOf(line));
        if (fault) {
            const std::optional<Fault> back = parseFault(wordsOf(faultText(*fault)));
            if (!back || !(*back == *fault)) std::abort();
        }
        profileFromName(line);
        parseNumber(line, -32768, 65535);
    }
    return 0;
}

/*
 * Keeps I2C chip models in state files, one per address. A change takes the state lock, loads the
 * model (a fresh one when the file is missing), applies the change and writes the whole model
 * back. For the I/O expander it then drives the host pins wired to its INT outputs. Expander reads
 * take this same path, because reading GPIO or INTCAP clears flags, while register-chip reads only
 * load. Results are the byte or word read, 0 for a write, and -1 for any failure.
 */
#include "sim_board/stored_chips.h"

#include <cstdio>

namespace kavri::sim_board {

namespace {

// Loads a chip's model (a fresh one when it has no file yet), under the caller's lock.
template <typename Model, typename Parse>
std::optional<Model> loadModel(uint8_t address, Model fresh, Parse parse)
{
    bool missing = false;
    const std::optional<std::string> text = readStateFile(chipStatePath(address), &missing);
    if (!text)
        return missing && !chipStatePath(address).empty() ? std::optional<Model>(std::move(fresh)) : std::nullopt;
    return parse(*text);
}

template <typename Model>
int changeModel(uint8_t address, std::optional<Model> model, const std::function<int(Model&)>& change,
                const std::function<void(const Model&)>& after = {})
{
    // If the load failed, -1 is returned and nothing is written.
    if (!model) return -1;
    const int result = change(*model);
    // The model is written even when change returned -1. A failed write gives -1 even if the
    // change worked, and after is skipped.
    if (!writeStateFile(chipStatePath(address), model->toText())) return -1;
    if (after) after(*model);
    return result;
}

// The host pins the profile wires to this expander's INT outputs follow them.
void driveExpanderLines(uint8_t address, const Mcp23017Model& model)
{
    for (const ExpanderLine& line : boardWiring(readBoardProfile()).expanderLines) {
        if (line.address != address) continue;
        // Port 'B' maps to 1, and any other letter to 0.
        const bool level = model.intLevel(line.port == 'B' ? 1 : 0);
        const std::optional<PinState> pin = loadPin(line.pin);
        // A pin is driven only when its level or mode differs, and pins that fail to load are
        // skipped.
        if (pin && (pin->level != level || pin->mode != PinMode::Input)) drivePin(line.pin, level, PinMode::Input);
    }
}

}  // namespace

std::string chipStatePath(uint8_t address)
{
    char name[32];
    // For example, address 0x20 gives "i2c/20/registers".
    std::snprintf(name, sizeof name, "i2c/%02x/registers", address);
    return statePath(name);
}

std::optional<Mcp23017Model> loadStoredExpander(uint8_t address)
{
    StateLock lock;
    if (!lock.held()) return std::nullopt;
    return loadModel(address, Mcp23017Model(), [](const std::string& text) { return Mcp23017Model::fromText(text); });
}

int changeStoredExpander(uint8_t address, const std::function<int(Mcp23017Model&)>& change)
{
    StateLock lock;
    if (!lock.held()) return -1;
    // The hook drives the INT lines from the flags as stored.
    return changeModel<Mcp23017Model>(address, loadStoredExpander(address), change,
                                      [address](const Mcp23017Model& model) { driveExpanderLines(address, model); });
}

std::optional<RegisterFile> loadStoredRegisters(uint8_t address, ChipKind kind)
{
    StateLock lock;
    if (!lock.held()) return std::nullopt;
    return loadModel(address, RegisterFile(kind),
                     [kind](const std::string& text) { return RegisterFile::fromText(kind, text); });
}

int changeStoredRegisters(uint8_t address, ChipKind kind, const std::function<int(RegisterFile&)>& change)
{
    StateLock lock;
    if (!lock.held()) return -1;
    return changeModel<RegisterFile>(address, loadStoredRegisters(address, kind), change);
}

int StoredExpander::readRegister(uint8_t reg)
{
    // A read goes through the change path because read() can clear flags and recapture INTCAP, and
    // that must be stored.
    return changeStoredExpander(m_address, [reg](Mcp23017Model& chip) {
        uint8_t value = 0;
        return chip.read(reg, value) ? int{value} : -1;
    });
}

int StoredExpander::writeRegister(uint8_t reg, uint8_t value)
{
    return changeStoredExpander(m_address,
                                [reg, value](Mcp23017Model& chip) { return chip.write(reg, value) ? 0 : -1; });
}

int StoredRegisterChip::readRegister(uint8_t reg)
{
    const std::optional<RegisterFile> file = loadStoredRegisters(m_address, m_kind);
    const std::optional<uint16_t> value = file ? file->get(reg) : std::nullopt;
    // Only the low byte is returned, with no width check. For example, 0x0E74 reads as 0x74.
    return value ? (*value & 0xFF) : -1;
}

int StoredRegisterChip::writeRegister(uint8_t reg, uint8_t value)
{
    return changeStoredRegisters(m_address, m_kind, [reg, value](RegisterFile& file) {
        const RegisterSpec* spec = file.spec(reg);
        // Byte writes reach only 8-bit registers, and every register in registerMap's lists is 16
        // bits wide.
        return spec && spec->width == 8 && file.set(reg, value) ? 0 : -1;
    });
}

int StoredRegisterChip::readWord(uint8_t reg)
{
    const std::optional<RegisterFile> file = loadStoredRegisters(m_address, m_kind);
    const RegisterSpec* spec = file ? file->spec(reg) : nullptr;
    // get cannot be empty for a mapped register, because every file starts with all mapped
    // registers zeroed.
    return spec && spec->width == 16 ? int{*file->get(reg)} : -1;
}

int StoredRegisterChip::writeWord(uint8_t reg, uint16_t value)
{
    return changeStoredRegisters(m_address, m_kind, [reg, value](RegisterFile& file) {
        const RegisterSpec* spec = file.spec(reg);
        // Word writes are refused for 8-bit or unmapped registers, and the file is still written
        // back.
        return spec && spec->width == 16 && file.set(reg, value) ? 0 : -1;
    });
}

}  // namespace kavri::sim_board

// host_service offers the keypad driver's two entry points to the libraries it loads: both
// are in its dynamic symbol table, defined, under their C names (no C++ mangling).
#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "testsupport/child_process.h"
#include "testsupport/temp_root.h"

namespace {

using namespace kavri::testsupport;

// A value of type T at `offset`, or false when the file is too short.
template <typename T>
bool readAt(const std::string& file, size_t offset, T& value)
{
    if (offset > file.size() || file.size() - offset < sizeof value) return false;
    std::memcpy(&value, file.data() + offset, sizeof value);
    return true;
}

// Names of the defined symbols of the file's dynamic symbol table.
template <typename Ehdr, typename Shdr, typename Sym>
std::set<std::string> definedDynamicSymbols(const std::string& file)
{
    std::set<std::string> names;
    Ehdr header;
    if (!readAt(file, 0, header)) return names;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Shdr section;
        if (!readAt(file, header.e_shoff + i * header.e_shentsize, section) || section.sh_type != SHT_DYNSYM) continue;
        Shdr strings;
        if (!readAt(file, header.e_shoff + section.sh_link * header.e_shentsize, strings)) return names;
        for (size_t at = 0; at + sizeof(Sym) <= section.sh_size; at += sizeof(Sym)) {
            Sym symbol;
            if (!readAt(file, section.sh_offset + at, symbol) || symbol.st_shndx == SHN_UNDEF) continue;
            const size_t name = strings.sh_offset + symbol.st_name;
            if (name >= file.size()) continue;
            names.insert(std::string(file.c_str() + name, strnlen(file.data() + name, file.size() - name)));
        }
    }
    return names;
}

TEST(HostServiceExports, KeypadDriverEntryPointsUnderTheirCNames)
{
    const std::string program = readWholeFile(programPath("host_service"));
    ASSERT_GT(program.size(), size_t{EI_NIDENT});
    ASSERT_EQ(program.compare(0, SELFMAG, ELFMAG), 0);
    const std::set<std::string> symbols = program[EI_CLASS] == ELFCLASS64
                                              ? definedDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(program)
                                              : definedDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(program);
    EXPECT_EQ(symbols.count("tca8418_configure"), 1u);
    EXPECT_EQ(symbols.count("tca8418_irq_handler"), 1u);
    // The driver's other functions stay inside the program.
    for (const std::string& name : symbols)
        if (name.rfind("tca8418", 0) == 0) {
            EXPECT_TRUE(name == "tca8418_configure" || name == "tca8418_irq_handler") << name;
        }
}

}  // namespace

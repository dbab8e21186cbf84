// Writes the SCPI command reference from the host's command table and the module's command
// data base; with --check, also tells whether a checked-in copy is the same.
//
// usage: command_reference <command data base .yaml> <output .md> [--check <checked-in .md>]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ScpiParser.h"
#include "module_data_base.h"
#include "reference_writer.h"

namespace {

bool readWhole(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

bool writeWhole(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

int usage()
{
    std::fprintf(stderr, "usage: command_reference <command data base .yaml> <output .md> [--check <checked-in .md>]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--check") == 0)) return usage();
    const std::string dataBase = argv[1];
    const std::string output = argv[2];

    kavri::command_reference::ModuleDataBase module;
    if (!module.load(dataBase)) {
        std::fprintf(stderr, "command_reference: cannot load the command data base %s\n", dataBase.c_str());
        return 1;
    }
    std::string document;
    std::string error;
    if (!kavri::command_reference::writeReference(scpi_commands, module, document, error)) {
        std::fprintf(stderr, "command_reference: %s\n", error.c_str());
        return 1;
    }
    if (!writeWhole(output, document)) {
        std::fprintf(stderr, "command_reference: cannot write %s\n", output.c_str());
        return 1;
    }
    if (argc == 5) {
        std::string checkedIn;
        if (!readWhole(argv[4], checkedIn) || checkedIn != document) {
            std::fprintf(stderr,
                         "command_reference: %s is not current; compare it with %s and regenerate it with "
                         "\"cmake --build <build> --target command_reference_update\"\n",
                         argv[4], output.c_str());
            return 1;
        }
        std::printf("%s is current\n", argv[4]);
    }
    return 0;
}

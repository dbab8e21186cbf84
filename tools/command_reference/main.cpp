// Writes the SCPI command reference from the host's command table and the module's command
// data base; with --check, also tells whether a checked-in copy is the same.
//
// usage: command_reference <command data base .yaml> <output .md> [--check <checked-in .md>]
#include <cstdio>
#include <cstring>
#include <string>

#include "instrument_sdk/ScpiParser.h"
#include "module_data_base.h"
#include "posix/atomic_file.h"
#include "posix/files.h"
#include "reference_writer.h"

namespace {

// The reference is a few tens of kilobytes; a checked-in copy far past this is not one.
constexpr size_t kMaxDocumentSize = 4 * 1024 * 1024;

int usage()
{
    std::fprintf(stderr,
                 "usage: command_reference <command data base .yaml> <output .md> [--check <checked-in .md>]\n");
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
    const kavri::FileResult written = kavri::replaceFile(output, document.data(), document.size());
    if (!written.ok()) {
        std::fprintf(stderr, "command_reference: %s\n", written.describe().c_str());
        return 1;
    }
    if (argc == 5) {
        std::string checkedIn;
        if (!kavri::readFile(argv[4], checkedIn, kMaxDocumentSize).ok() || checkedIn != document) {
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

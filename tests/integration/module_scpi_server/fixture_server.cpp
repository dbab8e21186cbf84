/*
 * Configures FixtureServer to run with the checked-in fixture data base and the test library
 * folder, and gives tests the fixture data base text and the bytes the block query must return.
 */
#include "fixture_server.h"

namespace module_server_test {

namespace {

std::string fixtureDataBaseFile()
{
    return std::string(TEST_FIXTURE_FOLDER) + "/zrx_scpi_db.yaml";
}

}  // namespace

FixtureServer::FixtureServer()
{
    // The module folder gets the fixture data base file; the library folder is where the server
    // finds the test board-support library.
    module().withoutTemplateSlots().dataBaseFile(fixtureDataBaseFile());
    libraryFolder(TEST_BSP_FOLDER);
}

std::string fixtureDataBase()
{
    return readWholeFile(fixtureDataBaseFile());
}

// Mirrors CC_TEST_BLOCK_Q: byte i is pattern[i % 16], so expected block replies can be built for
// any length; the two patterns must stay the same.
std::string blockBytes(size_t length)
{
    static const std::string pattern = "-ERR\r\n0123456789";
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = pattern[i % pattern.size()];
    return bytes;
}

}  // namespace module_server_test

// module_scpi_server with the test board-support library (fixture_bsp) and the fixture data
// base, for the server's own tests and its round-trip benchmark.
#pragma once

#include "testsupport/module_server.h"

#include <string>

namespace module_server_test {

using namespace kavri::testsupport;

// A module server whose folder holds the fixture data base and a flash.inf with only the
// address and the port (so identification falls back to the server's own texts), run with
// the test library.
class FixtureServer final : public ModuleServer {
public:
    FixtureServer();
};

// The fixture data base text.
std::string fixtureDataBase();

// The bytes the test library's block query answers for a block of `length` bytes.
std::string blockBytes(size_t length);

}  // namespace module_server_test

// Where module_scpi_server finds its configuration and where it listens.
#pragma once

#include <cstdint>
#include <string>

#include "DeviceConfig.h"
#include "net_bind/net_bind.h"

namespace module_server {

constexpr uint16_t kDefaultPort = 5025;

// KAVRIX_PATH when set, else the first argument, else "./conf".
std::string configuration_folder(int argc, char** argv);

// The device configuration's SCPI port (KEY_PORT), 5025 when it has none; false after a
// message when the stored text is not a port number.
bool listening_port(uint16_t& port);

// The bind rule all module servers share.
using module_net::listening_address;

}  // namespace module_server

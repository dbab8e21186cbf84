/*
 * Holds the library's single command-list record in a file-local object, hands out its address and
 * its entries by position, and resets it for tests with the parser marked good.
 */
#include "bsp/bsp_record.h"

#include <cstring>

namespace {

scpi_bsp_if_t cmdlist_iface;

}  // namespace

namespace bsp {

scpi_bsp_if_t* record()
{
    return &cmdlist_iface;
}

SCPI_Command_t* commandAt(uint32_t position)
{
    if (position >= SCPI_BSP_MAX_COMMANDS || position >= cmdlist_iface.scpi_cmdlist_size) return nullptr;
    return cmdlist_iface.scpi_yaml_cmdlist[position];
}

void resetRecordForTests()
{
    std::memset(cmdlist_iface.scpi_yaml_cmdlist, 0, sizeof cmdlist_iface.scpi_yaml_cmdlist);
    cmdlist_iface.scpi_parser_cmdlist = nullptr;
    cmdlist_iface.scpi_cmdlist_size = 0;
    cmdlist_iface.in_recall = false;
    cmdlist_iface.in_powerup = false;
    cmdlist_iface.badFpga = false;
    cmdlist_iface.logLevel = 0;
    cmdlist_iface.parser_ok = true;
}

}  // namespace bsp

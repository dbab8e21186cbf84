// Result codes of the maintenance server: what Init answers and what one turn of the packet
// dispatcher reports to the server loop. The values are 32-bit; the dispatcher hands them on
// zero-extended in an int64_t, so IF_FAILED arrives as 4294967295, never as -1.
#pragma once

#include <cstdint>

namespace OrvakElec::Kavri {

constexpr uint32_t ERROR_BASE = 0x80000000u;
constexpr uint32_t ERROR_LXI_BASE = ERROR_BASE + 0x100u;

constexpr uint32_t IF_SUCCESS = 0;
constexpr uint32_t LXI_SUCCESS = IF_SUCCESS;
constexpr uint32_t IF_SUCCESS_RECV_FIRMWARE = 100;  // a host package was staged
constexpr uint32_t IF_SUCCESS_FPGA_UPDATED = 101;   // an FPGA image went to the modules
constexpr uint32_t IF_SUCCESS_NET_CONFIG = 102;
constexpr uint32_t IF_FAILED = 0xFFFFFFFFu;
constexpr uint32_t LXI_FAILED = IF_FAILED;

constexpr uint32_t LXI_ERROR_INV_RSRC = ERROR_LXI_BASE + 0x01;        // receive on a socket that is not open
constexpr uint32_t LXI_ERROR_INIT_SOCK_ADDR = ERROR_LXI_BASE + 0x02;  // address or port does not resolve
constexpr uint32_t LXI_ERROR_INV_SOCK = ERROR_LXI_BASE + 0x03;        // no socket
constexpr uint32_t LXI_ERROR_REUSE_ADDR = ERROR_LXI_BASE + 0x04;
constexpr uint32_t LXI_ERROR_KEEPALIVE = ERROR_LXI_BASE + 0x05;
constexpr uint32_t LXI_ERROR_BIND_SOCK = ERROR_LXI_BASE + 0x06;  // bind failed
constexpr uint32_t LXI_ERROR_LISTEN_SOCK = ERROR_LXI_BASE + 0x07;
constexpr uint32_t LXI_ERROR_INV_HWADDR = ERROR_LXI_BASE + 0x08;
constexpr uint32_t LXI_ERROR_INV_ATTR = ERROR_LXI_BASE + 0x09;
constexpr uint32_t LXI_ERROR_TIMEOUT = ERROR_LXI_BASE + 0x0A;

static_assert(LXI_ERROR_INV_RSRC == 0x80000101u);
static_assert(LXI_ERROR_TIMEOUT == 0x8000010Au);

}  // namespace OrvakElec::Kavri

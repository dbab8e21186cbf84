// State bits of the maintenance server, read through CUdpServer::GetState.
#pragma once

namespace OrvakElec::Kavri {

constexpr int IFC_RECV_FIRMWARE = 0x20;   // an FPGA image stream was relayed to the modules
constexpr int IFC_RECV_NETCONFIG = 0x40;  // network configuration received

}  // namespace OrvakElec::Kavri

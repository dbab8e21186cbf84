/*
 * Holds the storage for the process-wide service state.
 */
#include "service_state.h"

namespace host_service {

OrvakElec::Kavri::IKavriDeviceManager* g_device = nullptr;
uint16_t scpi_port = 0;
std::atomic<int> poweredUp{0};

}  // namespace host_service

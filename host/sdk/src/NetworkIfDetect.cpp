#include "instrument_sdk/NetworkIfDetect.h"

namespace OrvakElec::Kavri {

void publishFlashParams(CPersistentData& store, INetworkIfDetect* detector, optEntry_t* optTable, int tblSize)
{
    // A failed detection keeps the last configuration; the table is built all the same.
    if (detector) detector->network_if_detect();
    store.setFlashParams(optTable, tblSize);
}

}  // namespace OrvakElec::Kavri

// The host's own texts in the channel records: its host name and hardware revision, which the
// front panel's LAN panel and system screen show.
#pragma once

namespace OrvakElec::Kavri {
class IKavriDeviceManager;
}
class Scpi_Kavrix;

namespace host_identity {

// Writes the device's host name and hardware revision into the records of channels 1 to
// `channels`; a text the device cannot give leaves its field as it is.
void fillRecords(Scpi_Kavrix& link, OrvakElec::Kavri::IKavriDeviceManager& device, int channels);

}  // namespace host_identity

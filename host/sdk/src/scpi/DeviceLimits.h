// The limit elements of a channel record that the device and its options set (the highest
// frequencies and the lowest powers, written by the mirrors of the channel data base). They
// belong to the instrument, as its identity does: a setup never carries them.
#pragma once

#include <cstdint>

#include "datakavri/datakavri.h"

// Copies those elements of the live record `live` into `recalled`, over what a setup file gave.
void keepDeviceLimits(const uint8_t* live, KAVRI_CONFIG& recalled);

// The maintenance packet codec and the FPGA image check: one include for all of it.
#pragma once

#include "maint/block_transfer.h"
#include "maint/burn_report.h"
#include "maint/fpga_image.h"
#include "maint/network_values.h"
#include "maint/option_word.h"
#include "maint/packet.h"
#include "maint/replies.h"
#include "maint/slot_table.h"
#include "maint/transfer_requests.h"

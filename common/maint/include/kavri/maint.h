// The maintenance packet codec: one include for all of it.
#pragma once

#include "kavri/maint/block_transfer.h"
#include "kavri/maint/burn_report.h"
#include "kavri/maint/option_word.h"
#include "kavri/maint/packet.h"
#include "kavri/maint/replies.h"
#include "kavri/maint/slot_table.h"
#include "kavri/maint/transfer_requests.h"

// The host's self-test report ("*TST?") and the module tasks of "*RST" and "*TST".
#pragma once

#include <array>
#include <future>
#include <string>
#include <vector>

#include "BITManager.h"
#include "instrument_sdk/ModuleLink.h"

class Scpi_Kavrix;

namespace OrvakElec::Kavri {

// The reports of every test, per table (PBIT, CBIT, IBIT), in registration order.
using BitTables = std::array<std::vector<bitReport_t>, BIT_TYPE_COUNT>;

// Reads every table of the manager as it is now.
BitTables readBitTables(BITManager& manager);

// The failed tests as "<table>,<test>,Fail,<code>;" entries (each cut to 127 characters),
// then "<count> Failures". The whole stays below 1024 bytes: an entry that does not fit
// ends its table with ";Buffer_Overflow" (each later table with a failed test adds the
// marker once more), the summary is then left out, and the text is cut to 1023 characters.
std::string selfTestReport(const BitTables& tables);

// One module's part of a fan-out: its index from 0 and the reply its task delivers.
struct Pending {
    int ch = 0;
    std::future<ModuleReply> fut;
};

// Sends `message` to each installed module on a task of its own, all at once, through
// Scpi_Kavrix::askModule (a module that is not live fails at once). A task that
// cannot be started (KAVRI_SIM_FAIL thread:module_task fakes it) delivers the failure
// TaskNotStarted ("-ERR Unable to start task"). Dropping the records waits for every task
// still running.
std::vector<Pending> askEveryModule(Scpi_Kavrix& kavrix, const std::string& message);

}  // namespace OrvakElec::Kavri

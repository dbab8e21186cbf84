// The forwarding of module commands: each run of consecutive forwarded commands of a message
// is gathered into one batch (in the context record), sent as one line over one request to
// the selected module, its answer put into the reply, and each command's value mirrored into
// the selected channel's record.
//
// The batch reproduces each command as header, one blank when there are parameters, the
// parameters as they stood (a block travels unchanged), then ";"; the line ends with CR LF.
// The answer is read with the reply grammar's result reader: it loses its closing "+OK" and
// its line end, so a relayed module error ends the reply with one CR LF. Its results are
// charged to the commands in order: a query takes its result, a setting mirrors the value it
// sent. Nothing is mirrored that the module may not have taken: no setting when the answer
// holds a module error (which does not name the command it refused), nothing at all when the
// request failed (its failure text still goes into the reply). The client's "+OK" is
// suppressed only by an error result of the answer or by a failed request.
//
// Simulation: KAVRI_SIM_FAIL "alloc:bypass_run" makes the batch text's allocation fail.
#pragma once

#include <cstddef>
#include <string>

#include "instrument_sdk/ScpiParser.h"
#include "scpi/scpi.h"
#include "scpi_reply/reply_results.h"

class Scpi_Kavrix;

// The callback of every forwarded command table entry.
scpi_result_t KavriX_cmdBypass(scpi_t* context);

// Opens a batch sized from the executing command's header to the end of the buffered input.
bool start_bypass_run(scpi_t* ctx, userContext_t* u);
// Appends the executing command to the open batch; false when none is open or it would not fit.
bool append_current_subcmd(scpi_t* ctx, userContext_t* u);

// The look-ahead: blanks and tabs skipped; the next header after an optional ";" (absolute
// only: ":" or "*" and a letter), null when there is none; whether it names a table entry
// whose callback is `bypass_cb`.
const char* skip_ws_(const char* p, const char* end);
const char* scan_next_header(const char* p, const char* end, const char** hdr, size_t* hlen);
bool next_is_bypass(scpi_t* ctx, const char* after_curr, const char* line_end, scpi_command_callback_t bypass_cb);

// Sends the batch to the selected module and writes its answer into the reply.
scpi_result_t send_bypass_batch(scpi_t* ctx, void* parser_opaque, const char* buf, size_t len);

// Charges the answer's results to the batch's items and mirrors their values.
void bypass_apply_db_updates(scpi_t* ctx, Scpi_Kavrix* parser, const kavri::scpi_reply::ReplyResults& answer);

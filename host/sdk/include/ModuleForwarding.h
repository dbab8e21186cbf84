// The forwarding of module commands: each run of consecutive forwarded commands of a message
// is gathered into one batch (in the context record), sent as one line over one request to
// the selected module, its answer put into the reply, and each command's value mirrored into
// the selected channel's record.
//
// The batch reproduces each command as header, one blank when there are parameters, the
// parameters as they stood (a block travels unchanged), then ";"; the line ends with CR LF.
// The answer loses its closing "+OK" and its trailing line end, so a relayed module error
// ends the reply with one CR LF. The answer's segments (split at ";") are charged to the
// commands in order: a query takes its segment, a setting mirrors the value it sent. Nothing
// is mirrored that the module may not have taken: no setting when the answer holds a module
// error (which does not name the command it refused), nothing at all when the request itself
// failed (one of the request client's own failure texts, which still goes into the reply).
//
// Simulation: KAVRI_SIM_FAIL "alloc:bypass_run" makes the batch text's allocation fail.
#pragma once

#include <cstddef>
#include <string>

#include "ScpiParser.h"
#include "scpi/scpi.h"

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

// Cuts the last "+OK" and what follows, then one trailing ";"; an answer without "+OK" loses
// its trailing CR and LF instead.
void strip_trailing_ok(std::string& s);
// 1 when an answer segment is an error ("-ERR" and more).
int is_seg_error(const std::string& seg);
// Charges the answer's segments to the batch's items and mirrors their values.
void bypass_apply_db_updates(scpi_t* ctx, Scpi_Kavrix* parser, const std::string& reply);

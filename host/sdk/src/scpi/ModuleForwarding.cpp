#include "instrument_sdk/ModuleForwarding.h"

#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "instrument_sdk/ScpiFrontEnd.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "scpi_reply/reply_results.h"
#include "sim_env/sim_env.h"
#include "sim_env/sim_fail.h"

using kavri::scpi_reply::ReplyResults;
using OrvakElec::Kavri::ModuleReply;

namespace {

bool isLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool isKeywordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

userContext_t* recordOf(scpi_t* ctx)
{
    return ctx != nullptr ? static_cast<userContext_t*>(ctx->user_context) : nullptr;
}

const char* inputEnd(scpi_t* ctx)
{
    return ctx->buffer.data + ctx->buffer.position;
}

// The executing command's raw header and parameter texts (empty when the library has none).
struct RawCommand {
    const char* header = nullptr;
    size_t headerLen = 0;
    const char* params = nullptr;
    size_t paramsLen = 0;

    explicit RawCommand(scpi_t* ctx)
    {
        if (!SCPI_CmdRawHeader(ctx, &header, &headerLen) || header == nullptr) {
            header = nullptr;
            headerLen = 0;
        }
        if (!SCPI_CmdRawParameters(ctx, &params, &paramsLen) || params == nullptr) {
            params = nullptr;
            paramsLen = 0;
        }
    }
    // Where the look-ahead starts: after the parameters, or after the header without any.
    const char* end() const { return paramsLen > 0 ? params + paramsLen : header + headerLen; }
};

// Bytes from `from` to the end of the buffered input; 0 when `from` lies outside it (a
// command that runs on a text of its own, such as a stored setup).
size_t restOfInput(scpi_t* ctx, const char* from)
{
    const auto begin = reinterpret_cast<uintptr_t>(ctx->buffer.data);
    const auto end = reinterpret_cast<uintptr_t>(inputEnd(ctx));
    const auto at = reinterpret_cast<uintptr_t>(from);
    if (from == nullptr || at < begin || at > end) return 0;
    return end - at;
}

// Only blanks and line ends follow the executing command: it ends the message, and nothing
// of the message runs between it and the reply.
bool lastOfMessage(scpi_t* ctx)
{
    const char* after = RawCommand(ctx).end();
    const size_t rest = restOfInput(ctx, after);
    if (after == nullptr || (rest == 0 && after != inputEnd(ctx))) return false;  // not in the input
    return std::all_of(after, after + rest, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// The elements the batch's settings name, in batch order.
std::vector<int> settingTags(const userContext_t* u)
{
    std::vector<int> tags;
    if (u == nullptr) return tags;
    const int items = std::min<int>(u->bypass_item_count, static_cast<int>(SCPI_BYPASS_MAX_ITEMS));
    for (int i = 0; i < items; ++i)
        if (u->bypass_items[i].is_query == 0 && u->bypass_items[i].tag >= 0) tags.push_back(u->bypass_items[i].tag);
    return tags;
}

scpi_result_t refuse(scpi_t* ctx, int16_t error, const char* logText)
{
    SCPI_ErrorPush(ctx, error);
    kavri::syslogMirror(LOG_ERR, "%s: %s", "KavriX_cmdBypass", logText);
    return SCPI_RES_ERR;
}

}  // namespace

extern "C" void end_bypass_run(userContext_t* u)
{
    if (u == nullptr) return;
    std::free(u->bypass_accum_buf);
    u->bypass_accum_buf = nullptr;
    u->bypass_accum_active = 0;
    u->bypass_accum_len = 0;
    u->bypass_accum_cap = 0;
    u->bypass_item_count = 0;
}

bool start_bypass_run(scpi_t* ctx, userContext_t* u)
{
    const RawCommand command(ctx);
    // Every command of the run stood in the rest of the input, and none grows when it is
    // copied: one allocation is enough for the whole run.
    const size_t size = std::max<size_t>(restOfInput(ctx, command.header), 1);
    char* buffer = kavri::simFailure("alloc", "bypass_run") ? nullptr : static_cast<char*>(std::malloc(size));
    if (buffer == nullptr) {
        u->bypass_accum_active = 0;
        u->bypass_accum_len = 0;
        u->bypass_accum_cap = 0;
        return false;
    }
    u->bypass_accum_buf = buffer;
    u->bypass_accum_active = 1;
    u->bypass_accum_len = 0;
    u->bypass_accum_cap = size;
    return true;
}

bool append_current_subcmd(scpi_t* ctx, userContext_t* u)
{
    if (!u->bypass_accum_active || u->bypass_accum_buf == nullptr) return false;
    const RawCommand command(ctx);
    // The library's header stops before the separating blank, which the module needs.
    const size_t separator = command.paramsLen > 0 ? 1 : 0;
    const size_t needed = command.headerLen + separator + command.paramsLen + 1;
    if (u->bypass_accum_len > u->bypass_accum_cap || needed > u->bypass_accum_cap - u->bypass_accum_len) return false;
    char* out = u->bypass_accum_buf + u->bypass_accum_len;
    std::memcpy(out, command.header, command.headerLen);
    out += command.headerLen;
    if (separator != 0) *out++ = ' ';
    if (command.paramsLen > 0) std::memcpy(out, command.params, command.paramsLen);
    out += command.paramsLen;
    *out = ';';
    u->bypass_accum_len += needed;
    return true;
}

const char* skip_ws_(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p;
}

const char* scan_next_header(const char* p, const char* end, const char** hdr, size_t* hlen)
{
    p = skip_ws_(p, end);
    if (p < end && *p == ';') p = skip_ws_(p + 1, end);
    // Only an absolute header is looked up: a relative one depends on the path the library keeps.
    if (p >= end || (*p != ':' && *p != '*')) return nullptr;
    const char* const start = p++;
    if (p >= end || !isLetter(*p)) return nullptr;
    for (;;) {
        while (p < end && isKeywordChar(*p)) ++p;
        if (end - p >= 2 && *p == ':' && isLetter(p[1])) {
            ++p;
            continue;
        }
        break;
    }
    if (p < end && *p == '?') ++p;
    *hdr = start;
    *hlen = static_cast<size_t>(p - start);
    return p;
}

bool next_is_bypass(scpi_t* /*ctx*/, const char* after_curr, const char* line_end, scpi_command_callback_t bypass_cb)
{
    const char* header = nullptr;
    size_t length = 0;
    if (after_curr == nullptr || scan_next_header(after_curr, line_end, &header, &length) == nullptr) return false;
    const scpi_command_t* entry = hostCommandFor(header, length);
    return entry != nullptr && entry->callback == bypass_cb;
}

void bypass_apply_db_updates(scpi_t* ctx, Scpi_Kavrix* parser, const ReplyResults& answer)
{
    userContext_t* u = recordOf(ctx);
    if (u == nullptr || parser == nullptr || parser->get_channelDB() == nullptr) return;
    // A module error names no command, so it cannot tell which setting it refused: with one
    // in the answer no setting of the batch is mirrored. Queries keep their own results.
    const bool anyError = answer.hasError();
    size_t next = 0;
    const int items = std::min<int>(u->bypass_item_count, static_cast<int>(SCPI_BYPASS_MAX_ITEMS));
    for (int i = 0; i < items; ++i) {
        const bypass_item_t& item = u->bypass_items[i];
        const bool setting = item.is_query == 0 && item.param_len > 0 && !anyError;
        const std::string_view param(item.param, static_cast<size_t>(item.param_len));
        if (next >= answer.items.size()) {
            // Answer used up: a setting keeps the value the client sent.
            if (setting) parser->mirror_selected(item.tag, param);
        } else if (answer.items[next].isError()) {
            ++next;
        } else if (item.is_query == 0) {
            // A setting's value is its own; the result belongs to a later query.
            if (setting) parser->mirror_selected(item.tag, param);
        } else {
            parser->mirror_selected(item.tag, answer.items[next].text);
            ++next;
        }
    }
}

scpi_result_t send_bypass_batch(scpi_t* ctx, void* parser_opaque, const char* buf, size_t len)
{
    auto* parser = static_cast<Scpi_Kavrix*>(parser_opaque);
    if (parser == nullptr) {
        SCPI_ErrorPush(ctx, SCPI_ERROR_DATA_CORRUPT);
        return SCPI_RES_ERR;
    }
    std::string line(buf, len);
    if (line.empty() || line.back() != '\n') line += !line.empty() && line.back() == '\r' ? "\n" : "\r\n";

    const int channel = parser->getSelectedChannel();
    if (channel < 1 || channel > KAVRI_MAX_MODULES)
        kavri::syslogMirror(LOG_ERR, "send_bypass_batch: no module for channel %d", channel);
    kavri::UniqueFd connection;
    const ModuleReply reply = parser->askModule(channel, line, &connection);
    const bool tooLong = reply.failure() == OrvakElec::Kavri::LinkFailure::ReplyTooLong;
    const ReplyResults answer = reply.transportFailed() ? ReplyResults{} : reply.results();
    // The module ran the settings around one it refused (or all, past the bound): they are
    // asked back in this message, each on a connection of its own.
    const bool askSettingsBack = tooLong || answer.hasError();
    // The message's last command leaves its connection's tear-down until the reply has gone;
    // any other (or one whose settings are asked back: a module may serve its connections one
    // after another) closes it here, before the message talks to a module again.
    OrvakElec::Kavri::ScpiFrontEnd* frontEnd = OrvakElec::Kavri::ScpiFrontEnd::of(ctx);
    if (frontEnd != nullptr && lastOfMessage(ctx) && !askSettingsBack) frontEnd->closeAfterReply(std::move(connection));
    connection.reset();

    // What goes into the client's reply: the module's results without its closing "+OK" and
    // line end (a relayed error must not end the client's reply early), or the failure's text.
    std::string_view relayed;
    if (tooLong) {
        // The module answered, past what any of its replies may hold: refused as the
        // client's error, nothing of it relayed or mirrored.
        SCPI_ErrorPush(ctx, SCPI_ERROR_TOO_MUCH_DATA);
        parser->readBackSettings(channel, settingTags(recordOf(ctx)));
        return SCPI_RES_ERR;
    }
    if (reply.transportFailed()) {
        // No value of the batch reaches the records now; a module that got the batch late may
        // still apply it, so it is read back once it answers again.
        relayed = OrvakElec::Kavri::linkFailureText(reply.failure());
        parser->readBackWhenAnswering(channel);
        if (userContext_t* u = recordOf(ctx)) u->had_error_line = 1;
    } else {
        // Only an error the module wrote suppresses the client's "+OK", never letters in a value.
        if (answer.hasError())
            if (userContext_t* u = recordOf(ctx)) u->had_error_line = 1;
        bypass_apply_db_updates(ctx, parser, answer);
        if (askSettingsBack) parser->readBackSettings(channel, settingTags(recordOf(ctx)));
        relayed = answer.body;
    }

    if (!relayed.empty()) {
        const size_t length = ::strnlen(relayed.data(), relayed.size());
        if (SCPI_ResultCharacters(ctx, relayed.data(), length) == 0) {
            SCPI_ErrorPush(ctx, SCPI_ERROR_TOO_MUCH_DATA);
            kavri::syslogMirror(LOG_ERR, "%s: emit failed", "send_bypass_batch");
            return SCPI_RES_ERR;
        }
    }
    return SCPI_RES_OK;
}

scpi_result_t KavriX_cmdBypass(scpi_t* context)
{
    userContext_t* u = recordOf(context);
    void* parser = u != nullptr ? u->ptrParser : nullptr;
    if (parser == nullptr) return refuse(context, SCPI_ERROR_DATA_CORRUPT, "bad parser handle");
    SCPI_ParamSkipAll(context);

    if (!u->bypass_accum_active && !start_bypass_run(context, u))
        return refuse(context, SCPI_ERROR_SYSTEM_ERROR, "alloc B-run failed");
    if (!append_current_subcmd(context, u)) {
        end_bypass_run(u);
        return refuse(context, SCPI_ERROR_TOO_MUCH_DATA, "B-run buffer overflow");
    }
    if (u->bypass_item_count >= static_cast<int>(SCPI_BYPASS_MAX_ITEMS)) {
        end_bypass_run(u);
        return refuse(context, SCPI_ERROR_TOO_MUCH_DATA, "bypass_items overflow");
    }

    const RawCommand command(context);
    bypass_item_t& item = u->bypass_items[u->bypass_item_count++];
    item = bypass_item_t{};
    item.tag = SCPI_CmdTag(context);
    item.is_query = command.headerLen > 0 && command.header[command.headerLen - 1] == '?' ? 1 : 0;
    if (!item.is_query) {
        const size_t kept = std::min(command.paramsLen, sizeof item.param - 1);
        if (kept > 0) std::memcpy(item.param, command.params, kept);
        item.param[kept] = '\0';
        item.param_len = static_cast<int>(kept);
    }

    if (next_is_bypass(context, command.end(), inputEnd(context), KavriX_cmdBypass)) return SCPI_RES_OK;
    const scpi_result_t sent = send_bypass_batch(context, parser, u->bypass_accum_buf, u->bypass_accum_len);
    end_bypass_run(u);
    return sent;
}

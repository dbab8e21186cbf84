// Parameters of the running command, read one at a time from its parameter text.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "c_locale.h"
#include "context.h"

namespace scpi {
namespace {

// Missing means no parameter is left; Bad carries the error that takeToken pushes.
enum class TokenKind {
    Missing,
    Text,
    String,
    Block,
    Bad
};

struct Token {
    TokenKind kind = TokenKind::Missing;
    const char* begin = nullptr;  // Text: the trimmed text; String: quotes included; Block: data
    const char* end = nullptr;
    int16_t error = 0;  // for Bad
};

bool isAlpha(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// b must be NUL-terminated; a is compared over exactly aLen bytes after upper().
bool equalNoCase(const char* a, size_t aLen, const char* b)
{
    const size_t bLen = std::strlen(b);
    if (aLen != bLen) return false;
    for (size_t i = 0; i < aLen; ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// After a token: blanks, then "," (consumed) or the end. Anything else spoils the token.
bool finishToken(ParamSource& p, const char* after)
{
    after = skipBlanks(after, p.end);
    if (after == p.end) {
        p.pos = after;
        return true;
    }
    if (*after == ',') {
        p.pos = after + 1;
        return true;
    }
    // Junk after a token skips on to the next "," outside strings, so later parameters stay in
    // line: in "'ab'x,5" the string is spoilt and the next read gets 5.
    p.pos = findUnquoted(after, p.end, ',');
    if (p.pos < p.end) ++p.pos;
    return false;
}

Token bad(int16_t error)
{
    Token token;
    token.kind = TokenKind::Bad;
    token.error = error;
    return token;
}

// Reads one parameter from p.pos and advances past it and its ","; each failing path also moves
// pos forward.
Token nextToken(ParamSource& p)
{
    const char* pos = skipBlanks(p.pos, p.end);
    if (pos >= p.end) {
        p.pos = p.end;
        return Token();
    }
    Token token;
    if (*pos == '"' || *pos == '\'') {
        const char quote = *pos;
        const char* q = pos + 1;
        while (q < p.end) {
            if (*q == quote) {
                // A doubled quote stays inside the string, so 'it''s' is one token.
                if (q + 1 < p.end && q[1] == quote) {
                    q += 2;
                    continue;
                }
                break;
            }
            ++q;
        }
        // An unclosed string ends every further read of this source.
        if (q >= p.end) {
            p.pos = p.end;
            return bad(SCPI_ERROR_INVALID_STRING_DATA);
        }
        token.kind = TokenKind::String;
        token.begin = pos;
        token.end = q + 1;
        return finishToken(p, token.end) ? token : bad(SCPI_ERROR_SYNTAX);
    }
    // A "#" without a digit, as in "#H1F", falls through to Text.
    if (*pos == '#' && pos + 1 < p.end && isDigit(pos[1])) {
        token.kind = TokenKind::Block;
        if (pos[1] == '0') {  // indefinite block: the rest of the message
            token.begin = pos + 2;
            token.end = p.end;
            p.pos = p.end;
            return token;
        }
        // Example: "#3005abcde" has 3 length digits, length 5 and data "abcde".
        const int digits = pos[1] - '0';
        const char* lengthText = pos + 2;
        // Too few length digits, as in "#5123".
        if (p.end - lengthText < digits) {
            p.pos = p.end;
            return bad(SCPI_ERROR_INVALID_BLOCK_DATA);
        }
        uint64_t length = 0;
        for (int i = 0; i < digits; ++i) {
            if (!isDigit(lengthText[i])) {
                p.pos = p.end;
                return bad(SCPI_ERROR_INVALID_BLOCK_DATA);
            }
            length = length * 10 + static_cast<uint64_t>(lengthText[i] - '0');
        }
        token.begin = lengthText + digits;
        // Fewer data bytes than announced: the block and the rest of the source are refused.
        if (static_cast<uint64_t>(p.end - token.begin) < length) {
            p.pos = p.end;
            return bad(SCPI_ERROR_INVALID_BLOCK_DATA);
        }
        token.end = token.begin + length;
        return finishToken(p, token.end) ? token : bad(SCPI_ERROR_INVALID_BLOCK_DATA);
    }
    // Text runs to the next "," outside strings, with its trailing blanks trimmed.
    const char* stop = findUnquoted(pos, p.end, ',');
    p.pos = stop < p.end ? stop + 1 : stop;
    token.kind = TokenKind::Text;
    token.begin = pos;
    token.end = trimBlanksBack(pos, stop);
    // In "1,,2" the second read fails but has already passed its comma, so the third read gets 2.
    if (token.begin == token.end) return bad(SCPI_ERROR_SYNTAX);  // nothing between two ","
    return token;
}

// Takes the next parameter; a missing one pushes -109 when mandatory, a spoilt one its error.
bool takeToken(scpi_t* context, bool mandatory, Token& token)
{
    // A missing optional parameter returns false without pushing anything, so the caller's value
    // is left unwritten.
    if (context == nullptr) return false;
    token = nextToken(state(context).params);
    if (token.kind == TokenKind::Missing) {
        if (mandatory) pushError(context, SCPI_ERROR_MISSING_PARAMETER, nullptr, 0);
        return false;
    }
    if (token.kind == TokenKind::Bad) {
        pushError(context, token.error, nullptr, 0);
        return false;
    }
    return true;
}

// Pushes and returns false so callers can end with return fail(...).
bool fail(scpi_t* context, int16_t error)
{
    pushError(context, error, nullptr, 0);
    return false;
}

// Plain decimal number: [+-] digits [. digits] [e|E [+-] digits]. Returns its end (p when none).
const char* scanDecimal(const char* p, const char* end, bool* integral)
{
    // integral stays true only without "." and exponent: "12" is integral, "12." and "1e3" are
    // not.
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* digits = q;
    while (q < end && isDigit(*q)) ++q;
    bool any = q > digits;
    *integral = true;
    if (q < end && *q == '.') {
        const char* fraction = ++q;
        while (q < end && isDigit(*q)) ++q;
        any = any || q > fraction;
        *integral = false;
    }
    // No digit in the mantissa, as in "+" or ".", means no number.
    if (!any) return p;
    // An exponent without digits is left out, so "5e" ends before the "e", which parseNumber then
    // sees as a suffix.
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        if (e < end && (*e == '+' || *e == '-')) ++e;
        if (e < end && isDigit(*e)) {
            while (e < end && isDigit(*e)) ++e;
            q = e;
            *integral = false;
        }
    }
    return q;
}

bool isNonFiniteName(const char* p, const char* end)
{
    // Only reached when scanDecimal found no digits; these names then give illegal-value instead
    // of data-type error.
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const size_t n = static_cast<size_t>(end - p);
    return equalNoCase(p, n, "NAN") || equalNoCase(p, n, "INF") || equalNoCase(p, n, "INFINITY") ||
           equalNoCase(p, n, "NINF");
}

double toDouble(const char* p, const char* end, bool* overflow)
{
    const size_t n = static_cast<size_t>(end - p);
    // strtod needs a NUL-terminated text: short numbers use the stack copy, longer ones a heap
    // string.
    char local[128];
    std::string large;
    const char* text = local;
    if (n < sizeof local) {
        std::memcpy(local, p, n);
        local[n] = '\0';
    } else {
        large.assign(p, n);
        text = large.c_str();
    }
    // strtod's decimal point follows the current locale, so strtod_l with cLocale() is used
    // whenever that is not null. Names of infinity cannot reach here, so an infinite result means
    // overflow, as for "1e999"; an underflow to 0 is not reported.
    const double value =
        cLocale() != static_cast<locale_t>(nullptr) ? strtod_l(text, nullptr, cLocale()) : std::strtod(text, nullptr);
    *overflow = std::isinf(value);
    return value;
}

// Reads a Text token as a decimal number. 0 or the error to push.
int16_t parseNumber(const Token& token, double* value, bool* integral, const char** numberEnd)
{
    // Checks run in order: not text, no number, trailing text, overflow. "5V" and "5 V" give
    // suffix-not-allowed, "5 6" a syntax error; numberEnd is written only on success.
    if (token.kind != TokenKind::Text) return SCPI_ERROR_DATA_TYPE_ERROR;
    const char* end = scanDecimal(token.begin, token.end, integral);
    if (end == token.begin) {
        return isNonFiniteName(token.begin, token.end) ? SCPI_ERROR_ILLEGAL_PARAMETER_VALUE
                                                       : SCPI_ERROR_DATA_TYPE_ERROR;
    }
    const char* rest = skipBlanks(end, token.end);
    if (rest != token.end) return isAlpha(*rest) ? SCPI_ERROR_SUFFIX_NOT_ALLOWED : SCPI_ERROR_SYNTAX;
    bool overflow = false;
    *value = toDouble(token.begin, end, &overflow);
    if (overflow) return SCPI_ERROR_DATA_OUT_OF_RANGE;
    *numberEnd = end;
    return 0;
}

// Integer parameter within [minimum, maximum]: exact for plain digits, else an integral number.
bool readInteger(scpi_t* context, bool mandatory, long double minimum, long double maximum, bool* negative,
                 uint64_t* magnitude)
{
    Token token;
    if (!takeToken(context, mandatory, token)) return false;
    double value = 0;
    bool integral = false;
    const char* end = nullptr;
    const int16_t error = parseNumber(token, &value, &integral, &end);
    if (error != 0) return fail(context, error);
    *negative = false;
    *magnitude = 0;
    // Plain digits are summed exactly in 64 bits, so values above 2^53, such as
    // 18446744073709551615, are not rounded through double.
    if (integral) {
        const char* p = token.begin;
        if (*p == '+' || *p == '-') *negative = *p++ == '-';
        for (; p < end; ++p) {
            const uint64_t digit = static_cast<uint64_t>(*p - '0');
            // Checks magnitude * 10 + digit against the 64-bit maximum before computing it.
            if (*magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
                return fail(context, SCPI_ERROR_DATA_OUT_OF_RANGE);
            }
            *magnitude = *magnitude * 10 + digit;
        }
        // "-0" reads as an unsigned 0.
        if (*magnitude == 0) *negative = false;
    } else {
        // "1.5" is refused as data type, while "1e3" and "2.0" pass as 1000 and 2.
        if (value != std::floor(value)) return fail(context, SCPI_ERROR_DATA_TYPE_ERROR);
        // 2^64 guards the conversion below where long double is no wider than double.
        if (std::fabs(value) >= 18446744073709551616.0 || value < minimum || value > maximum) {
            return fail(context, SCPI_ERROR_DATA_OUT_OF_RANGE);
        }
        *negative = value < 0;
        *magnitude = static_cast<uint64_t>(std::fabs(value));
        return true;
    }
    const long double signedValue =
        *negative ? -static_cast<long double>(*magnitude) : static_cast<long double>(*magnitude);
    // For int32, "-2147483648" passes and "-2147483649" is out of range.
    if (signedValue < minimum || signedValue > maximum) return fail(context, SCPI_ERROR_DATA_OUT_OF_RANGE);
    return true;
}

// A choice name is matched in SCPI short or long form when it is a mnemonic with lower-case
// letters ("UPDown"); otherwise ("10e6", "1", "BUS") by its exact text.
bool choiceMatches(const char* name, const char* text, size_t len)
{
    // Example: "UPDown" has short form "UPD", so "upd" and "updown" match but "UPDO" does not.
    if (equalNoCase(text, len, name)) return true;
    if (!isAlpha(name[0])) return false;
    // The short form is the leading run of characters that are not lower-case letters; a name
    // without any lower-case letter matches only in full.
    size_t shortLen = 0;
    while (name[shortLen] != '\0' && !(name[shortLen] >= 'a' && name[shortLen] <= 'z')) ++shortLen;
    if (name[shortLen] == '\0' || len != shortLen) return false;
    for (size_t i = 0; i < len; ++i) {
        if (upper(text[i]) != name[i]) return false;
    }
    return true;
}

}  // namespace
}  // namespace scpi

using scpi::Context;
using scpi::state;
using scpi::Token;
using scpi::TokenKind;

extern "C" {

// value is written only on success; integral and end are not used.
scpi_bool_t SCPI_ParamDouble(scpi_t* context, double* value, scpi_bool_t mandatory)
{
    Token token;
    if (!scpi::takeToken(context, mandatory, token)) return false;
    double number = 0;
    bool integral = false;
    const char* end = nullptr;
    const int16_t error = scpi::parseNumber(token, &number, &integral, &end);
    if (error != 0) return scpi::fail(context, error);
    if (value != nullptr) *value = number;
    return true;
}

scpi_bool_t SCPI_ParamFloat(scpi_t* context, float* value, scpi_bool_t mandatory)
{
    double number = 0;
    if (!SCPI_ParamDouble(context, &number, mandatory)) return false;
    // Magnitudes above the float maximum, such as 1e39, are out of range; very small values round
    // toward 0 without error.
    if (std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
        return scpi::fail(context, SCPI_ERROR_DATA_OUT_OF_RANGE);
    }
    if (value != nullptr) *value = static_cast<float>(number);
    return true;
}

scpi_bool_t SCPI_ParamInt32(scpi_t* context, int32_t* value, scpi_bool_t mandatory)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!scpi::readInteger(context, mandatory, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                           &negative, &magnitude)) {
        return false;
    }
    // Negating in 64 bits lets magnitude 2147483648 give INT32_MIN without overflowing.
    if (value != nullptr) {
        *value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    }
    return true;
}

scpi_bool_t SCPI_ParamUInt32(scpi_t* context, uint32_t* value, scpi_bool_t mandatory)
{
    bool negative = false;
    uint64_t magnitude = 0;
    // The minimum 0 refuses negatives, but "-0" reads as 0 and passes.
    if (!scpi::readInteger(context, mandatory, 0, std::numeric_limits<uint32_t>::max(), &negative, &magnitude)) {
        return false;
    }
    if (value != nullptr) *value = static_cast<uint32_t>(magnitude);
    return true;
}

scpi_bool_t SCPI_ParamUInt64(scpi_t* context, uint64_t* value, scpi_bool_t mandatory)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!scpi::readInteger(context, mandatory, 0, std::numeric_limits<uint64_t>::max(), &negative, &magnitude)) {
        return false;
    }
    if (value != nullptr) *value = magnitude;
    return true;
}

scpi_bool_t SCPI_ParamBool(scpi_t* context, scpi_bool_t* value, scpi_bool_t mandatory)
{
    Token token;
    if (!scpi::takeToken(context, mandatory, token)) return false;
    bool result = false;
    const size_t len = static_cast<size_t>(token.end - token.begin);
    // ON and OFF are matched without regard to case; any other value is a number, rounded and true
    // when not 0: "0.4" is false, while "0.6" and "-1" are true.
    if (token.kind == TokenKind::Text && scpi::equalNoCase(token.begin, len, "ON")) {
        result = true;
    } else if (token.kind == TokenKind::Text && scpi::equalNoCase(token.begin, len, "OFF")) {
        result = false;
    } else {
        double number = 0;
        bool integral = false;
        const char* end = nullptr;
        int16_t error = scpi::parseNumber(token, &number, &integral, &end);
        // A quoted 'ON' is a String and stays a data-type error.
        if (error == SCPI_ERROR_DATA_TYPE_ERROR && token.kind == TokenKind::Text && scpi::isAlpha(*token.begin)) {
            error = SCPI_ERROR_ILLEGAL_PARAMETER_VALUE;  // a mnemonic other than ON or OFF
        }
        if (error != 0) return scpi::fail(context, error);
        result = std::round(number) != 0;
    }
    if (value != nullptr) *value = result;
    return true;
}

scpi_bool_t SCPI_ParamChoice(scpi_t* context, const scpi_choice_def_t* options, int32_t* value, scpi_bool_t mandatory)
{
    Token token;
    if (!scpi::takeToken(context, mandatory, token)) return false;
    // Strings and blocks are refused; the options end at the first null name, and the first
    // matching one wins.
    if (token.kind != TokenKind::Text) return scpi::fail(context, SCPI_ERROR_DATA_TYPE_ERROR);
    const size_t len = static_cast<size_t>(token.end - token.begin);
    for (const scpi_choice_def_t* option = options; option != nullptr && option->name != nullptr; ++option) {
        if (scpi::choiceMatches(option->name, token.begin, len)) {
            if (value != nullptr) *value = option->tag;
            return true;
        }
    }
    return scpi::fail(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
}

scpi_bool_t SCPI_ParamCopyText(scpi_t* context, char* buffer, size_t buffer_length, size_t* copied,
                               scpi_bool_t mandatory)
{
    if (copied != nullptr) *copied = 0;
    Token token;
    if (!scpi::takeToken(context, mandatory, token)) return false;
    if (token.kind == TokenKind::Block) return scpi::fail(context, SCPI_ERROR_DATA_TYPE_ERROR);
    const char* p = token.begin;
    const char* end = token.end;
    // Text tokens are copied as they stand; a String loses its quotes and each doubled quote
    // becomes one, so 'it''s' copies as it's.
    const bool quoted = token.kind == TokenKind::String;
    if (quoted) {
        ++p;
        --end;
    }
    // Length after removing the doubling of quotes.
    size_t len = 0;
    for (const char* q = p; q < end; ++q, ++len) {
        if (quoted && *q == *token.begin) ++q;
    }
    // The length is counted first, so nothing is written when it does not fit; the buffer needs
    // room for len plus the '\0', for example 4 bytes for "abc".
    if (buffer == nullptr || len >= buffer_length) return scpi::fail(context, SCPI_ERROR_TOO_MUCH_DATA);
    size_t n = 0;
    for (const char* q = p; q < end; ++q) {
        buffer[n++] = *q;
        if (quoted && *q == *token.begin) ++q;
    }
    buffer[n] = '\0';
    if (copied != nullptr) *copied = n;
    return true;
}

scpi_bool_t SCPI_ParamArbitraryBlock(scpi_t* context, const char** value, size_t* len, scpi_bool_t mandatory)
{
    Token token;
    if (!scpi::takeToken(context, mandatory, token)) return false;
    if (token.kind != TokenKind::Block) return scpi::fail(context, SCPI_ERROR_DATA_TYPE_ERROR);
    // value points into the parameter text rather than a copy; an indefinite block takes the rest
    // of the command.
    if (value != nullptr) *value = token.begin;
    if (len != nullptr) *len = static_cast<size_t>(token.end - token.begin);
    return true;
}

scpi_bool_t SCPI_ChoiceToName(const scpi_choice_def_t* options, int32_t tag, const char** name)
{
    // The first option with the tag wins; on failure name is left unchanged.
    for (const scpi_choice_def_t* option = options; option != nullptr && option->name != nullptr; ++option) {
        if (option->tag == tag) {
            if (name != nullptr) *name = option->name;
            return true;
        }
    }
    return false;
}

int32_t SCPI_CmdTag(scpi_t* context)
{
    return context == nullptr ? 0 : state(context).params.tag;
}

scpi_bool_t SCPI_CmdRawHeader(scpi_t* context, const char** text, size_t* len)
{
    if (context == nullptr || state(context).params.header == nullptr) return false;
    // The header text is as written, ":" and "?" included, and is not terminated where it ends, so
    // use len.
    if (text != nullptr) *text = state(context).params.header;
    if (len != nullptr) *len = state(context).params.headerLen;
    return true;
}

scpi_bool_t SCPI_CmdRawParameters(scpi_t* context, const char** text, size_t* len)
{
    if (context == nullptr || state(context).params.begin == nullptr) return false;
    const scpi::ParamSource& p = state(context).params;
    // The whole parameter text without its outer blanks, however much of it has been read.
    if (text != nullptr) *text = p.begin;
    if (len != nullptr) *len = static_cast<size_t>(p.end - p.begin);
    return true;
}

void SCPI_ParamSkipAll(scpi_t* context)
{
    // Marking every parameter as read also stops executeCommand from reporting
    // parameter-not-allowed.
    if (context != nullptr) state(context).params.pos = state(context).params.end;
}

size_t SCPI_ParamUnreadCount(scpi_t* context)
{
    if (context == nullptr) return 0;
    // A copy of the source: counting reads nothing.
    scpi::ParamSource ahead = state(context).params;
    // Spoilt tokens count too, and none of them pushes an error.
    size_t count = 0;
    while (scpi::nextToken(ahead).kind != TokenKind::Missing) ++count;
    return count;
}

void SCPI_ParamSourceSave(scpi_t* context, scpi_param_source_t* saved)
{
    if (context == nullptr || saved == nullptr) return;
    // Zeroing first leaves no undefined bytes past the ParamSource copied in.
    std::memset(saved, 0, sizeof *saved);
    std::memcpy(saved, &state(context).params, sizeof(scpi::ParamSource));
}

void SCPI_ParamSourceReplace(scpi_t* context, int32_t tag, const char* text, size_t len)
{
    // Lets a callback parse other text as its parameters: save, replace, read, then restore. The
    // text is not copied; p.begin and p.end point into it.
    if (context == nullptr) return;
    Context& s = state(context);
    scpi::ParamSource& p = s.params;
    if (text == nullptr) len = 0;
    // The text reads like a command's parameters: it ends at a ";" or newline outside strings.
    const char* begin = text == nullptr ? "" : text;
    // Example: "1,2;X" keeps only "1,2".
    const char* end = scpi::findUnquoted(begin, begin + len, ';');
    end = scpi::findUnquoted(begin, end, '\n');
    p.begin = scpi::skipBlanks(begin, end);
    p.end = scpi::trimCommandEnd(p.begin, end);
    p.pos = p.begin;
    p.tag = tag;
    p.valuesWritten = 0;
    // Resets the error mark, so a failing callback is judged only by errors pushed after the swap.
    p.firstPushSerial = s.pushSerial + 1;
}

void SCPI_ParamSourceRestore(scpi_t* context, const scpi_param_source_t* saved)
{
    if (context == nullptr || saved == nullptr) return;
    // Copies the saved bytes back over the live source, including its read position.
    std::memcpy(static_cast<void*>(&state(context).params), saved, sizeof(scpi::ParamSource));
}

}  // extern "C"

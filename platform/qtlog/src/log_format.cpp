/*
 * Builds a log message from a format string and up to ten QVariant arguments, accepting both
 * printf conversions and Qt-style %1 to %10 placeholders. formatMessage scans for each '%' and
 * tries readConversion first, which checks a printf conversion and rewrites it as a C format for a
 * single value; converted then reads the QVariant to match the letter, and printed runs snprintf.
 * printf conversions take arguments in order through one counter, while %N picks by position on
 * its own, so the two kinds mix. A placeholder without an argument, and anything not understood,
 * is copied as written.
 */
#include "log_format.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Logger {

namespace {

// Width and precision beyond this are taken as text, so a format cannot ask for huge fields.
constexpr int kMaxField = 999;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads up to three digits at `at` into `value`; false when more follow.
bool readField(const std::string& text, size_t& at, int& value)
{
    // Stops at the first non-digit, so an empty field reads as 0 and leaves `at` where it was; a
    // fourth digit fails, and the whole conversion is then kept as text.
    value = 0;
    size_t digits = 0;
    while (at < text.size() && isDigit(text[at])) {
        if (++digits > 3) return false;
        value = value * 10 + (text[at++] - '0');
    }
    return value <= kMaxField;
}

// Tries a 64-byte buffer first; snprintf returns the length the full text needs, so a longer
// result such as "%500d" is printed again into needed + 1 bytes to leave room for the terminator.
// A negative return gives an empty string.
template <typename Value>
std::string printed(const std::string& spec, Value value)
{
    std::vector<char> out(64);
    int needed = std::snprintf(out.data(), out.size(), spec.c_str(), value);
    if (needed < 0) return std::string();
    if (static_cast<size_t>(needed) >= out.size()) {
        out.resize(static_cast<size_t>(needed) + 1);
        needed = std::snprintf(out.data(), out.size(), spec.c_str(), value);
    }
    return std::string(out.data(), static_cast<size_t>(needed));
}

// A printf conversion "%[flags][width][.precision][length](s|d|u|f|x)" starting at `start`
// (the "%"). On success `end` is just past it and `spec` the C format for one value, with the
// length modifier replaced by the one of the value passed.
bool readConversion(const std::string& format, size_t start, size_t& end, std::string& spec, char& conversion)
{
    size_t at = start + 1;
    std::string flags;
    while (at < format.size() && std::string("-+ 0#").find(format[at]) != std::string::npos) flags += format[at++];
    int width = 0;
    const size_t widthAt = at;
    if (!readField(format, at, width)) return false;
    // The width digits are kept as written rather than rebuilt from `width`; a leading '0' was
    // already taken as a flag, so "%05d" has flags "0" and width "5".
    const std::string widthText = format.substr(widthAt, at - widthAt);
    std::string precisionText;
    if (at < format.size() && format[at] == '.') {
        const size_t precisionAt = ++at;
        int precision = 0;
        if (!readField(format, at, precision)) return false;
        // An empty precision, as in "%.f", is kept as a bare ".", which printf takes as zero.
        precisionText = "." + format.substr(precisionAt, at - precisionAt);
    }
    while (at < format.size() && std::string("hlzjtL").find(format[at]) != std::string::npos) ++at;
    // Length modifiers written in the format were skipped above and are dropped; a format that
    // ends right after them is not a conversion.
    if (at >= format.size()) return false;
    conversion = format[at];
    std::string length;
    switch (conversion) {
    case 'd':
    case 'u':
    case 'x':
        // Integers always reach snprintf as long long or unsigned long long (see converted), so
        // the spec gets "ll" to match, e.g. "%5d" becomes "%5lld" and "%03x" becomes "%03llx".
        length = "ll";
        break;
    case 'f':
    case 's':
        break;
    // Any other letter, such as in "%q" or "%y", makes the caller keep the text unchanged.
    default:
        return false;
    }
    end = at + 1;
    spec = "%" + flags + widthText + precisionText + length + conversion;
    return true;
}

// Each number conversion reads the QVariant with the matching Qt conversion and prints only when
// that succeeds; a failed read falls through to the value's text.
std::string converted(const std::string& spec, char conversion, const QVariant& value)
{
    bool ok = true;
    switch (conversion) {
    case 'd': {
        const long long number = value.toLongLong(&ok);
        if (ok) return printed(spec, number);
        break;
    }
    case 'u':
    case 'x': {
        const unsigned long long number = value.toULongLong(&ok);
        if (ok) return printed(spec, number);
        break;
    }
    case 'f': {
        const double number = value.toDouble(&ok);
        if (ok) return printed(spec, number);
        break;
    }
    default:
        break;
    }
    // %s, and a number conversion of something that is no number: its text.
    const QByteArray text = value.toString().toUtf8();
    // For %s the UTF-8 bytes go through snprintf, so width and precision apply, e.g. "%-4s" with
    // "ab" gives "ab  "; a number conversion of text drops the spec, so "%d" with "seven" gives
    // "seven".
    return conversion == 's' ? printed(spec, text.constData()) : text.toStdString();
}

}  // namespace

QString formatMessage(const QString& format, const QVariant* arguments)
{
    // Counting stops at the first invalid QVariant, so {"a", invalid, "c"} counts one argument and
    // "c" is never used.
    int count = 0;
    while (count < kMaxArguments && arguments[count].isValid()) ++count;

    const std::string text = format.toStdString();
    std::string message;
    int next = 0;  // argument of the next printf conversion
    size_t at = 0;
    while (at < text.size()) {
        const size_t percent = text.find('%', at);
        if (percent == std::string::npos) {
            message.append(text, at, std::string::npos);
            break;
        }
        message.append(text, at, percent - at);
        at = percent + 1;
        // "%%" becomes a single '%' and uses no argument.
        if (at < text.size() && text[at] == '%') {
            message += '%';
            ++at;
            continue;
        }
        size_t end = 0;
        std::string spec;
        char conversion = 0;
        // printf is tried before %N, so a digit followed by a conversion letter, as in "%2d", is
        // %d with width 2 and not argument 2.
        if (readConversion(text, percent, end, spec, conversion)) {
            // A conversion with no argument left is copied whole, e.g. "%.2f" as the third
            // conversion with two arguments stays "%.2f".
            if (next < count)
                message += converted(spec, conversion, arguments[next++]);
            else
                message.append(text, percent, end - percent);
            at = end;
            continue;
        }
        if (at < text.size() && text[at] >= '1' && text[at] <= '9') {
            int number = text[at] - '0';
            size_t length = 1;
            // Only "%10" reads two digits; "%11" is argument 1 followed by a literal '1'.
            if (number == 1 && at + 1 < text.size() && text[at + 1] == '0') {
                number = 10;
                length = 2;
            }
            // A number above the count is copied with its '%', e.g. "%3" with two arguments stays
            // "%3".
            if (number <= count)
                message += arguments[number - 1].toString().toStdString();
            else
                message.append(text, percent, length + 1);
            at += length;
            continue;
        }
        // A '%' that starts nothing is kept, and scanning goes on just after it, so "100% " and a
        // trailing "%" pass through.
        message += '%';
    }
    return QString::fromStdString(message);
}

}  // namespace Logger

// EventHandler's list and pattern uploads: one block of records, or one text command per step.
#include "gui_common/handlerscpi.h"

#include "command_headers.h"
#include "gui_common/list_records.h"
#include "handlerscpi_field.h"
#include "qtlog/logmanager.h"

#include <QDebug>

#include <locale>
#include <sstream>
#include <string>

namespace {

// A warning line in the program log (when there is one).
void logWarning(int line, const char* function, const char* format, const QVariant& a1 = QVariant(),
                const QVariant& a2 = QVariant(), const QVariant& a3 = QVariant())
{
    // With no Logger instance the warning is dropped and nothing is kept for later.
    if (Logger::instance)
        Logger::instance->log(__FILE__, function, line, nullptr, QtWarningMsg, QString::fromUtf8(format), a1, a2, a3);
}

// The block of the steps, or empty (with the reason in the log) when it cannot be built.
template <typename Point>
QByteArray builtBlock(const std::vector<Point*>& points, QByteArray (*build)(const std::vector<Point*>&, int*),
                      const char* (*misfit)(const Point&), const char* failure)
{
    // `build` reports the index of the offending step through `bad`; it stays -1 when the step
    // count itself is the problem, and that is how the two log lines below are told apart.
    int bad = -1;
    QByteArray block = build(points, &bad);
    if (!block.isEmpty()) return block;
    if (bad < 0) {
        logWarning(__LINE__, __func__, "%s: too many steps (%d)", failure, static_cast<qulonglong>(points.size()));
    } else {
        // `bad` is zero-based, so the log shows it plus one, and a null step at that index is
        // logged as "no step" instead of being dereferenced.
        const Point* point = points[static_cast<size_t>(bad)];
        logWarning(__LINE__, __func__, "%s: step %d does not fit its record (%s)", failure, bad + 1,
                   point ? misfit(*point) : "no step");
    }
    // The block is still empty here, so callers test isEmpty() instead of a separate flag.
    return block;
}

// Unit texts and the factors to the units of the text commands.
constexpr UnitScale kToHz[] = {{"GHz", 1e9}, {"MHz", 1e6}, {"KHz", 1e3}};
constexpr UnitScale kToSeconds[] = {{"ns", 1e-9}, {"\u00b5s", 1e-6}, {"ms", 1e-3}};

// The fields of a text command: comma-separated, numbers as the C++ stream writes them by
// default (six significant digits, "%g"), in every locale.
class StepText {
public:
    // The classic locale keeps the decimal separator a point and turns off digit grouping whatever
    // the global locale is, so 1.5e9 is written "1.5e+09", never "1,5e+09".
    StepText() { m_text.imbue(std::locale::classic()); }

    template <typename T>
    StepText& operator<<(const T& value)
    {
        // The first field gets no comma, so the fields 1, 2, 3 become "1,2,3".
        if (m_fields++ != 0) m_text << ',';
        m_text << value;
        return *this;
    }

    std::string str() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    int m_fields = 0;
};

constexpr char kListFailure[] = "Failed to send frequencies list";
constexpr char kPatternFailure[] = "Failed to send patterns list";

}  // namespace

// The field's bytes are read as int32 and cast to OnOff as they are.
OnOff EventHandler::workingSwitch(KavriElement element) const
{
    return static_cast<OnOff>(workingField(element).load<int32_t>());
}

// Any non-zero transfer result becomes -1. On failure the block's size and bytes also go to the
// debug output.
int EventHandler::sendBlock(const QByteArray& block, const char* failure)
{
    if (kavriScpiTransData(block) == 0) return 0;
    logWarning(__LINE__, __func__, failure);
    qDebug() << "Size:" << block.size();
    qDebug() << block;
    return -1;
}

int EventHandler::sendListDATAX(std::vector<list_point*>* points)
{
    // A null or empty vector is refused before any block is built or any switch is touched.
    if (!points || points->empty()) return -1;
    const QByteArray block = builtBlock(*points, &listDataBlock, &listStepMisfit, kListFailure);
    if (block.isEmpty()) return -1;
    // Pulse excludes the list's neighbours, so only what was on comes back on.
    const bool pulseOn = workingSwitch(LDT_PULS_STAT) == On;
    // Pattern's state is read before pulse is switched off, because switching pulse off here also
    // switches pattern off and its earlier state would be lost.
    const bool patternOn = workingSwitch(LDT_PATT_STAT) == On;
    if (pulseOn) {
        setStatePulseM(Off);
        setStatePatternM(Off);
    }
    // Setting `last` here changes only the vector, because the block was already built above.
    points->back()->last = 1;
    const int result = sendBlock(block, kListFailure);
    // Pulse is restored first, and pattern only if it was on. When pulse was off, nothing was
    // switched, so nothing is restored.
    if (pulseOn) {
        setStatePulseM(On);
        if (patternOn) setStatePatternM(On);
    }
    return result;
}

int EventHandler::sendPatternListDATAX(std::vector<pattern_point*>* points)
{
    if (!points || points->empty()) return -1;
    const QByteArray block = builtBlock(*points, &patternDataBlock, &patternStepMisfit, kPatternFailure);
    if (block.isEmpty()) return -1;
    const bool pulseOn = workingSwitch(LDT_PULS_STAT) == On;
    if (pulseOn) {
        setStatePulseM(Off);
        setStatePatternM(Off);
    }
    const int result = sendBlock(block, kPatternFailure);
    // Unlike the list upload, pattern comes back on even if it was off before, and pulse stays
    // off, which leaves the channel in pattern mode.
    if (pulseOn) setStatePatternM(On);
    return result;
}

int EventHandler::sendStepsList(std::vector<list_point*>* points)
{
    if (!points || points->empty()) return -1;
    for (const list_point* point : *points) {
        // Every step is checked for null before the loop, so a vector with a null step sends no
        // command at all.
        if (!point) return -1;
    }
    points->back()->last = 1;
    int result = 0;
    const size_t count = points->size();
    for (size_t i = 0; i < count; ++i) {
        const list_point& point = *(*points)[i];
        // Six fields per step: number, scaled frequency, power, 1 on the last step, 1 unless
        // advance is "Run", and scaled dwell. For example, the last of three steps at 2.4e9 and
        // 0.005 with power 10 and advance "Run" is "3,2.4e+09,10,1,0,0.005".
        StepText text;
        text << point.step_number << scaledByUnit(point.frequency, point.freq_units, kToHz) << point.power
             << (i + 1 == count ? 1 : 0) << (point.advance != "Run" ? 1 : 0)
             << scaledByUnit(point.dwell_time, point.dwell_units, kToSeconds);
        std::string argument = text.str();
        // A failed step is logged and the loop goes on, so later steps are still sent while the
        // call as a whole answers -1.
        if (kavriScpiTrans(handlerscpi::headers::kListStep, argument) != 0) {
            logWarning(__LINE__, __func__, "Failed to send frequency %d in list", static_cast<int>(i));
            result = -1;
        }
    }
    return result;
}

int EventHandler::sendPatternList(std::vector<pattern_point*>* points)
{
    if (!points || points->empty()) return -1;
    for (const pattern_point* point : *points) {
        if (!point) return -1;
    }
    // As the block upload: the channel moves from pulse to pattern.
    const bool pulseOn = workingSwitch(LDT_PULS_STAT) != Off;
    if (pulseOn) {
        setStatePulseM(Off);
        setStatePatternM(Off);
    }
    int result = 0;
    const size_t count = points->size();
    for (size_t i = 0; i < count; ++i) {
        const pattern_point& point = *(*points)[i];
        // Five fields per step: number, scaled on time, scaled off time, loops, and 1 on the last
        // step.
        StepText text;
        text << point.step_number << scaledByUnit(point.on_time, point.on_time_units, kToSeconds)
             << scaledByUnit(point.off_time, point.off_time_units, kToSeconds) << point.loops
             << (i + 1 == count ? 1 : 0);
        std::string argument = text.str();
        if (kavriScpiTrans(handlerscpi::headers::kPatternStep, argument) != 0) {
            logWarning(__LINE__, __func__, "Failed to send pattern %d list", static_cast<int>(i));
            result = -1;
        }
    }
    if (pulseOn) setStatePatternM(On);
    return result;
}

// The unit functions that touch widgets: the line edit and unit combo of the screens, and the
// toast the range checks report to.
#include "gui_common/toast_overlay.h"
#include "gui_common/units.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

// Each scale and decimals row has four unit columns.
constexpr int kColumns = 4;

// The combo's column of a unit row: 0 for a null combo, an empty one, or an index the row lacks.
int comboColumn(const QComboBox* combo, const double* scales)
{
    // Example: an empty combo has index -1, which gives column 0; index 2 with a zero scale also
    // gives 0.
    const int index = combo != nullptr ? combo->currentIndex() : 0;
    return index >= 0 && index < kColumns && scales[index] != 0 ? index : 0;
}

// Every notice stays for the toast's default time.
constexpr float kDefaultSeconds = 0;

using NoticeText = QString (*)(double, double, const QString&);

bool reportRange(double value, double minimum, double maximum, ToastOverlay* toast, const QString& label,
                 NoticeText notice)
{
    if (withinRange(value, minimum, maximum)) return true;
    // Out of range always returns false; the notice appears only when a toast is given.
    if (toast != nullptr) toast->showMessage(notice(minimum, maximum, label), kDefaultSeconds);
    return false;
}

}  // namespace

void applyToWidgets(QLineEdit* edit, QComboBox* combo, const CalcResult& choice, const int* decimals)
{
    if (combo != nullptr) {
        // No change signal is emitted while the combo or the edit is set.
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(choice.index);
    }
    if (edit != nullptr) {
        const bool known = decimals != nullptr && choice.index >= 0 && choice.index < kColumns;
        // Places come from the decimals row; a missing table, an index outside 0..3 or a
        // non-positive entry gives 0.
        const int places = known && decimals[choice.index] > 0 ? decimals[choice.index] : 0;
        const QSignalBlocker blocker(edit);
        edit->setText(QString::number(choice.value, 'f', places));
    }
}

double normalizeFreq(QLineEdit* edit, QComboBox* combo, double value, bool valueInHz, translations set)
{
    // Only the three rows exist; anything else shows the full row.
    const int row = set >= FromGHz && set <= FromKHz ? set : FromGHz;
    const double* scales = kScale[row];
    // A value not already in Hz is taken in the combo's current unit and scaled to Hz.
    const double hz = valueInHz ? value : value * scales[comboColumn(combo, scales)];
    applyToWidgets(edit, combo, calculateNormalization(hz, kColumns, scales, false), kDec[row]);
    // Returns Hz even though the widgets now show the value in the chosen unit.
    return hz;
}

double normalizeTime(QLineEdit* edit, QComboBox* combo, double value, bool valueInNs)
{
    const double ns = valueInNs ? value : value * timeScales[comboColumn(combo, timeScales)];
    applyToWidgets(edit, combo, calculateNormalization(ns, kColumns, timeScales, true), timeDec);
    return ns;
}

bool normalizeFreq(QLineEdit* edit, QComboBox* combo, double value, bool valueInHz, translations set, double minimum,
                   double maximum, ToastOverlay* toast, double* result, const QString& label)
{
    // result receives the value even when it is out of range.
    const double hz = normalizeFreq(edit, combo, value, valueInHz, set);
    if (result != nullptr) *result = hz;
    return reportRange(hz, minimum, maximum, toast, label, getFreqRangeToast);
}

bool normalizeTime(QLineEdit* edit, QComboBox* combo, double value, bool valueInNs, double minimum, double maximum,
                   ToastOverlay* toast, double* result, const QString& label)
{
    const double ns = normalizeTime(edit, combo, value, valueInNs);
    if (result != nullptr) *result = ns;
    return reportRange(ns, minimum, maximum, toast, label, getTimeRangeToast);
}

bool normalizeListFreq(double& displayValue, std::string& displayUnit, double minimum, double maximum, double value,
                       const std::string& unit, ToastOverlay* toast, const QString& label)
{
    const double hz = normalizeListFreq(displayValue, displayUnit, value, unit);
    return reportRange(hz, minimum, maximum, toast, label, getFreqRangeToast);
}

bool normalizeListTime(double& displayValue, std::string& displayUnit, double minimum, double maximum, double value,
                       const std::string& unit, ToastOverlay* toast, const QString& label)
{
    const double ns = normalizeListTime(displayValue, displayUnit, value, unit);
    return reportRange(ns, minimum, maximum, toast, label, getTimeRangeToast);
}

bool normalizeListPower(double& displayValue, std::string& displayUnit, double minimum, double maximum, double value,
                        const std::string& unit, ToastOverlay* toast, double* dbm, const QString& label)
{
    double converted = 0;
    // A unit that cannot be converted shows the invalid power notice and leaves the display
    // outputs untouched.
    if (!powerToDbm(value, unit, converted)) {
        if (toast != nullptr) toast->showMessage(QString::fromUtf8(kInvalidPowerText), kDefaultSeconds);
        return false;
    }
    if (dbm != nullptr) *dbm = converted;
    if (!reportRange(converted, minimum, maximum, toast, label, getPowerRangeToast)) return false;
    // The displayed power keeps the entered unit; its value is recomputed from dBm.
    displayUnit = unit;
    dbmToPower(converted, unit, displayValue);
    return true;
}

void normalizeFreqRange(ToastOverlay* toast, double minimumHz, double maximumHz, const QString& label)
{
    // Shows the range notice with no value check.
    if (toast != nullptr) toast->showMessage(getFreqRangeToast(minimumHz, maximumHz, label), kDefaultSeconds);
}

void normalizeTimeRange(ToastOverlay* toast, double minimumNs, double maximumNs, const QString& label)
{
    if (toast != nullptr) toast->showMessage(getTimeRangeToast(minimumNs, maximumNs, label), kDefaultSeconds);
}

void normalizePowerRange(ToastOverlay* toast, double minimumDbm, double maximumDbm, const QString& label)
{
    if (toast != nullptr) toast->showMessage(getPowerRangeToast(minimumDbm, maximumDbm, label), kDefaultSeconds);
}

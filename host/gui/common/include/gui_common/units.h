// Units and value formatting of the front panel: the unit texts, their scales and decimals,
// the choice of the most readable unit for a value, the conversions to and from the canonical
// units (Hz, ns, dBm), the range notices and the number texts. Free functions without state
// beyond the constant tables below; GUI thread only.
//
// Unit texts are compared exactly and case-sensitively as UTF-8; the micro sign is U+00B5, so
// "us", "uV" and a Greek mu are not units. Number texts are always in the C locale.
#pragma once

#include <QString>

#include <string>

class QComboBox;
class QLineEdit;
class ToastOverlay;

enum UnitQuantity : int {
    QuantityFrequency = 0,
    QuantityTime = 1,
    QuantityPower = 2,
    QuantityNone = 3,
};

// The frequency units a screen's combo offers, largest first; also the row of kScale and kDec.
enum translations : int {
    FromGHz = 0,  // "GHz", "MHz", "KHz", "Hz"
    FromMHz = 1,  // "MHz", "KHz", "Hz"
    FromKHz = 2,  // "KHz", "Hz"
};

// Hertz per unit, by row of `translations` and combo index; a 0 ends a shorter row.
inline constexpr double kScale[3][4] = {{1e9, 1e6, 1e3, 1}, {1e6, 1e3, 1, 0}, {1e3, 1, 0, 0}};
// Decimals a frequency edit shows per unit: always down to millihertz.
inline constexpr int kDec[3][4] = {{12, 9, 6, 3}, {9, 6, 3, 0}, {6, 3, 0, 0}};
// Nanoseconds per unit, smallest first, in the order of a time combo: "ns", "µs", "ms", "s".
inline constexpr double timeScales[4] = {1, 1e3, 1e6, 1e9};
// Decimals a time edit shows per unit: down to the nanosecond.
inline constexpr int timeDec[4] = {0, 3, 6, 9};
// Unit names of the list forms, by quantity (frequency, time), in the order of their scales.
inline constexpr const char* unitNames[2][4] = {{"GHz", "MHz", "KHz", "Hz"}, {"ns", "\u00b5s", "ms", "s"}};

// The notice for a power that cannot be converted to dBm.
inline constexpr const char kInvalidPowerText[] = "Invalid power value or unit";

// A unit choice: the value in the chosen unit, the chosen index, the value as given.
struct CalcResult {
    double value = 0;
    int index = 0;
    double canonical = 0;
};

// Per-unit properties; an unknown unit gets the smallest unit's entry (Hz, ns).
// Power of ten from the unit to the canonical unit.
int unitExponent(UnitQuantity quantity, const QString& unit);
// Decimals that keep millihertz, nanosecond or 0.01 dB resolution in that unit.
int unitPrecision(UnitQuantity quantity, const QString& unit);
int unitDisplayPrecision(UnitQuantity quantity, const QString& unit);
// Power of ten of the smallest step in that unit.
int unitMinOrder(UnitQuantity quantity, const QString& unit);

// Converts `value` in `unit` to the canonical unit. `result` is set to `value` first; false for
// a unit the quantity does not know (QuantityNone takes only the empty unit).
bool unitToCanonical(UnitQuantity quantity, const QString& unit, double value, double& result);
// The inverse of unitToCanonical.
bool canonicalToUnit(UnitQuantity quantity, const QString& unit, double value, double& result);
// "dBm", "dBµV", "µV" or "mV" to dBm (voltages as RMS across 50 ohm). False, with `dbm`
// untouched, for another unit or a voltage that is not above 0.
bool powerToDbm(double value, const std::string& unit, double& dbm);
bool dbmToPower(double dbm, const std::string& unit, double& value);

// The unit for `value` in a table of `count` scales. Ascending (time): the unit that keeps the
// value in [1, 1000) where it can. Descending (frequency): the largest unit in which the value
// is at least 1, else the smallest; a 0 scale ends the table.
CalcResult calculateNormalization(double value, int count, const double* scales, bool ascending);

// Widget forms. The combo's index is a column of the unit table (a null combo, or an index
// outside the row, counts as 0); either widget may be null. The display is written with both
// widgets' signals blocked. Return the value in Hz or ns.
double normalizeFreq(QLineEdit* edit, QComboBox* combo, double value, bool valueInHz, translations set);
double normalizeTime(QLineEdit* edit, QComboBox* combo, double value, bool valueInNs);
// As above, and the value goes to `result` (when given) and is shown whether or not it lies in
// [minimum, maximum]; outside, the range notice goes to the toast (when given) and the answer
// is false.
bool normalizeFreq(QLineEdit* edit, QComboBox* combo, double value, bool valueInHz, translations set, double minimum,
                   double maximum, ToastOverlay* toast, double* result, const QString& label);
bool normalizeTime(QLineEdit* edit, QComboBox* combo, double value, bool valueInNs, double minimum, double maximum,
                   ToastOverlay* toast, double* result, const QString& label);
// Selects the chosen index and writes the chosen value with `decimals[index]` decimals (zeros
// kept), neither widget emitting a change signal.
void applyToWidgets(QLineEdit* edit, QComboBox* combo, const CalcResult& choice, const int* decimals);

// List forms: a value in a unit in, the display value and unit out. An unknown unit is taken
// as the canonical one. Return the value in Hz or ns.
double normalizeListFreq(double& displayValue, std::string& displayUnit, double value, const std::string& unit);
double normalizeListTime(double& displayValue, std::string& displayUnit, double value, const std::string& unit);
// As above, then the range check with its notice; the outputs are written in every case.
bool normalizeListFreq(double& displayValue, std::string& displayUnit, double minimum, double maximum, double value,
                       const std::string& unit, ToastOverlay* toast, const QString& label);
bool normalizeListTime(double& displayValue, std::string& displayUnit, double minimum, double maximum, double value,
                       const std::string& unit, ToastOverlay* toast, const QString& label);
// Power keeps its unit: the display value is the dBm value converted back. Returns the dBm
// value, or the value itself for a power that cannot be converted (shown as given).
double normalizeListPower(double& displayValue, std::string& displayUnit, double value, const std::string& unit);
// Converts to dBm (written to `dbm` when given); the display is written only for a power in
// [minimum, maximum]. A power that cannot be converted shows "Invalid power value or unit".
bool normalizeListPower(double& displayValue, std::string& displayUnit, double minimum, double maximum, double value,
                        const std::string& unit, ToastOverlay* toast, double* dbm, const QString& label);

// Range notices: "Valid <label> range: <minimum> to <maximum>", each end in its readable unit.
QString getFreqRangeToast(double minimumHz, double maximumHz, const QString& label);
QString getTimeRangeToast(double minimumNs, double maximumNs, const QString& label);
QString getPowerRangeToast(double minimumDbm, double maximumDbm, const QString& label);
// Show the notice on the toast for its default time; nothing without a toast.
void normalizeFreqRange(ToastOverlay* toast, double minimumHz, double maximumHz, const QString& label);
void normalizeTimeRange(ToastOverlay* toast, double minimumNs, double maximumNs, const QString& label);
void normalizePowerRange(ToastOverlay* toast, double minimumDbm, double maximumDbm, const QString& label);

// Fixed notation with `decimals` (0 when negative), trailing zeros after the point removed.
QString formatNumber(double value, int decimals);
// The value in its readable unit: "1.5 MHz", "250 ns".
QString formatFrequency(double value, const std::string& unit);
QString formatTime(double value, const std::string& unit);
// Reads a trimmed number; false and 0 for anything else, infinities and "nan" included.
bool parseDouble(const QString& text, double& result);
// The range checks' rule: both limits included, NaN never within.
bool withinRange(double value, double minimum, double maximum);

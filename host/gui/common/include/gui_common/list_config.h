// The table model of a list of steps: what columns a table shows, the text of each cell, the
// edit request of a tapped cell and the check of the edited value, adding, deleting and
// renumbering steps, and the JSON array of the list and pattern files. The list table shows
// any IListConfig; FrequencyListConfig and PatternListConfig implement it. GUI thread only.
//
// Every operation that can fail answers false with a sentence for the user in `error` and
// leaves the steps as they were; none shows a notice itself.
#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

enum ListColumnKind : int {
    StepIndex = 0,  // the step number; never editable
    Frequency = 1,  // a frequency with a frequency unit
    Power = 2,      // a power in dBm, entered in dBm, dBµV, µV or mV
    Time = 3,       // a time with a time unit
    Count = 4,      // a whole repetition count, unit empty or "K"
    Choice = 5,     // one text out of the request's units
};

struct ListColumn {
    QString title;
    ListColumnKind kind = StepIndex;
    bool editable = false;
};

// What the table hands the editor for one cell. The limits are in the limit record's units
// (Hz, dBm, ns, count), whatever `unit` says.
struct ListEditRequest {
    int row = -1;
    int column = -1;
    int kind = StepIndex;
    QString title;
    QString value;  // the current value as editable text
    QString unit;
    QStringList units;  // unit choices, or the texts of a choice column
    double minimum = 0;
    double maximum = 0;
    bool signAllowed = false;
    bool decimalAllowed = true;
};

// The editor's answer: the entered number (or the chosen text) and the chosen unit.
struct ListEditValue {
    QString text;
    QString unit;
};

class IListConfig {
public:
    virtual ~IListConfig() = default;

    // 0 for a frequency list, 1 for a pattern.
    virtual int kind() const = 0;
    // The name of the file's one member, whose value is the toJson array.
    virtual QString jsonRootName() const = 0;
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    // An index outside the table gives an empty, not editable StepIndex column.
    virtual ListColumn column(int column) const = 0;
    // Empty for a cell outside the table.
    virtual QString cellText(int row, int column) const = 0;
    // The column's editable flag, for a cell inside the table.
    virtual bool isCellEditable(int row, int column) const;
    // False, with `request` untouched, for a cell that cannot be edited; otherwise `request`
    // is filled afresh.
    virtual bool getEditRequest(int row, int column, ListEditRequest& request) const = 0;
    // Checks the value against the limits and stores it in the request's cell.
    virtual bool applyEdit(const ListEditRequest& request, const ListEditValue& value, QString& error) = 0;
    // Replaces the steps by one default step.
    virtual bool clearAndCreateDefault(QString& error) = 0;
    // Appends a default step: the limits' defaults in Hz, dBm and ns.
    virtual bool addDefault(QString& error) = 0;
    // Never removes the only step.
    virtual bool deleteRow(int row, QString& error) = 0;
    // One object per step, in step order.
    virtual QJsonArray toJson() const = 0;
    // Replaces the steps only when the whole array is accepted; missing or mistyped members
    // take their fallbacks and no limits apply. The steps are renumbered by position.
    virtual bool fromJson(const QJsonArray& steps, QString& error) = 0;
};

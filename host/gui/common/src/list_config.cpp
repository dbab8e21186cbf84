/*
 * Helpers shared by both list configurations: cell-edit bounds, column and unit tables as Qt
 * values, the start of an edit request, number formatting and tolerant reading of JSON step
 * members. Out-of-range or mistyped input gives a neutral answer (false, an empty column, a
 * fallback) instead of an error.
 */
#include "gui_common/list_config.h"

#include "list_config_steps.h"

#include <QJsonValue>

#include <climits>
#include <cmath>

bool IListConfig::isCellEditable(int row, int column) const
{
    // Both indexes are checked against the counts first, so column() is only asked for an index
    // inside the table.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return false;
    return this->column(column).editable;
}

namespace list_steps {

ListColumn columnAt(const ColumnSpec* table, int count, int index)
{
    // An index outside the table gives a default ListColumn instead of reading past `table`.
    if (index < 0 || index >= count) return ListColumn();
    return {QString::fromUtf8(table[index].title), table[index].kind, table[index].editable};
}

QStringList unitList(const char* const* names, int count)
{
    QStringList units;
    for (int i = 0; i < count; ++i) units << QString::fromUtf8(names[i]);
    return units;
}

bool startEditRequest(const IListConfig& config, bool hasStep, int row, int column, ListEditRequest& request)
{
    if (!hasStep || !config.isCellEditable(row, column)) return false;
    const ListColumn shown = config.column(column);
    // The request is reset only after both checks pass, so a refused cell leaves the caller's
    // request untouched.
    request = ListEditRequest();
    request.row = row;
    request.column = column;
    request.kind = shown.kind;
    request.title = shown.title;
    return true;
}

QString fixedText(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString significantText(double value)
{
    // Six significant digits, so 2450000000 becomes "2.45e+09" while 0.5 stays "0.5".
    return QString::number(value, 'g', 6);
}

bool fail(QString& error, const char* sentence)
{
    error = QString::fromUtf8(sentence);
    return false;
}

int integralMember(const QJsonObject& step, const char* key, int fallback)
{
    const QJsonValue value = step.value(QLatin1String(key));
    // A JSON number is always a double, so an integral member is read as one; the string "5" takes
    // the fallback.
    if (!value.isDouble()) return fallback;
    const double number = value.toDouble();
    // Checked in double before the cast: a fraction or a number outside int takes the fallback.
    if (!(number >= INT_MIN && number <= INT_MAX) || std::trunc(number) != number) return fallback;
    return static_cast<int>(number);
}

double numberMember(const QJsonObject& step, const char* key, double fallback)
{
    const QJsonValue value = step.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : fallback;
}

std::string textMember(const QJsonObject& step, const char* key, const char* fallback)
{
    const QJsonValue value = step.value(QLatin1String(key));
    return value.isString() ? value.toString().toStdString() : std::string(fallback);
}

}  // namespace list_steps

// What the two list configurations share: the step vector's bookkeeping, the column tables,
// the start of an edit request and the reading of file members. Internal to list_config.
#pragma once

#include "gui_common/list_config.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace list_steps {

struct ColumnSpec {
    const char* title;
    ListColumnKind kind;
    bool editable;
};

// The column of `index` in a table, or the empty column outside it.
ListColumn columnAt(const ColumnSpec* table, int count, int index);

// A unit list from a row of unit names.
QStringList unitList(const char* const* names, int count);

// Clears `request` to a fresh one for an editable cell with a step; false, untouched, otherwise.
bool startEditRequest(const IListConfig& config, bool hasStep, int row, int column, ListEditRequest& request);

// Fixed-point text with the unit's decimals, and the six-significant-digit text.
QString fixedText(double value, int decimals);
QString significantText(double value);

// Sets `error` to the sentence and answers false.
bool fail(QString& error, const char* sentence);

inline QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// Members of a file step; a missing or mistyped member takes the fallback, and so does an
// integral member with a fraction or outside int.
int integralMember(const QJsonObject& step, const char* key, int fallback);
double numberMember(const QJsonObject& step, const char* key, double fallback);
std::string textMember(const QJsonObject& step, const char* key, const char* fallback);

// The sentences of one kind of list.
struct Sentences {
    const char* noStorage;
    const char* badRow;
    const char* onlyStep;
    const char* noSteps;
    const char* noValidSteps;
};

template <typename Point>
int rowCount(const std::vector<Point*>* points)
{
    return points == nullptr ? 0 : static_cast<int>(points->size());
}

template <typename Point>
Point* pointAt(const std::vector<Point*>* points, int row)
{
    return row >= 0 && row < rowCount(points) ? (*points)[static_cast<size_t>(row)] : nullptr;
}

template <typename Point>
void renumber(std::vector<Point*>* points)
{
    const int count = rowCount(points);
    for (int i = 0; i < count; ++i) {
        (*points)[static_cast<size_t>(i)]->step_number = i + 1;
        (*points)[static_cast<size_t>(i)]->last = i == count - 1 ? 1 : 0;
    }
}

// The steps are raw pointers because the screens and the upload share the vector; the
// configuration is the one that makes and deletes them.
template <typename Point>
void destroy(std::vector<Point*>* points)
{
    if (points == nullptr) return;
    for (Point* point : *points) delete point;
    points->clear();
}

template <typename Point>
bool append(std::vector<Point*>* points, std::unique_ptr<Point> point, const Sentences& sentences, QString& error)
{
    if (points == nullptr) {
        return fail(error, sentences.noStorage);
    }
    points->push_back(point.get());
    point.release();
    renumber(points);
    return true;
}

template <typename Point>
bool deleteRow(std::vector<Point*>* points, int row, const Sentences& sentences, QString& error)
{
    Point* point = pointAt(points, row);
    if (point == nullptr) {
        return fail(error, sentences.badRow);
    }
    if (points->size() == 1) {
        return fail(error, sentences.onlyStep);
    }
    points->erase(points->begin() + row);
    delete point;
    renumber(points);
    return true;
}

template <typename Point, typename WriteStep>
QJsonArray save(const std::vector<Point*>* points, WriteStep write)
{
    QJsonArray steps;
    if (points == nullptr) return steps;
    for (const Point* point : *points) steps.append(write(*point));
    return steps;
}

// `read` makes the step of one object, or answers false with the sentence that fails the load.
template <typename Point, typename ReadStep>
bool load(std::vector<Point*>* points, const QJsonArray& steps, const Sentences& sentences, ReadStep read,
          QString& error)
{
    if (steps.isEmpty()) {
        return fail(error, sentences.noSteps);
    }
    std::vector<std::unique_ptr<Point>> loaded;
    for (const QJsonValue& value : steps) {
        if (!value.isObject()) continue;
        auto point = std::make_unique<Point>();
        if (!read(value.toObject(), *point, error)) return false;
        loaded.push_back(std::move(point));
    }
    if (loaded.empty()) {
        return fail(error, sentences.noValidSteps);
    }
    if (points == nullptr) {
        return fail(error, sentences.noStorage);
    }
    destroy(points);
    points->reserve(loaded.size());
    for (std::unique_ptr<Point>& point : loaded) points->push_back(point.release());
    renumber(points);
    return true;
}

// The first step that `check` finds a sentence for fails with "Step <n>: <sentence>".
template <typename Point, typename Check>
bool validate(const std::vector<Point*>* points, Check check, QString& error)
{
    for (int row = 0; row < rowCount(points); ++row) {
        const char* sentence = check(*pointAt(points, row));
        if (sentence == nullptr) continue;
        error = QStringLiteral("Step %1: %2").arg(row + 1).arg(QString::fromUtf8(sentence));
        return false;
    }
    return true;
}

}  // namespace list_steps

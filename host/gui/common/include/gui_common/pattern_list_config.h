// The table model of a channel's pulse pattern: step, on time, off time, repetition count.
#pragma once

#include "gui_common/list_config.h"
#include "gui_common/list_steps.h"

class PatternListConfig final : public IListConfig {
public:
    // `points` stays the caller's (null: no storage); the limits are copied.
    PatternListConfig(PatternPoints* points, const PatternListLimits& limits);

    int kind() const override;
    QString jsonRootName() const override;
    int rowCount() const override;
    int columnCount() const override;
    ListColumn column(int column) const override;
    QString cellText(int row, int column) const override;
    bool getEditRequest(int row, int column, ListEditRequest& request) const override;
    bool applyEdit(const ListEditRequest& request, const ListEditValue& value, QString& error) override;
    bool clearAndCreateDefault(QString& error) override;
    bool addDefault(QString& error) override;
    bool deleteRow(int row, QString& error) override;
    QJsonArray toJson() const override;
    bool fromJson(const QJsonArray& steps, QString& error) override;

    // The step of a row, or null.
    pattern_point* pointAt(int row) const;
    // Deletes every step; the vector stays, empty.
    void destroyPoints();
    // Positions 1..n, `last` on the final step only.
    void renumber();
    PatternPoints* points() { return m_points; }
    const PatternPoints* points() const { return m_points; }

    // Before an upload: false with "Step <n>: " and the edit's sentence for the first step
    // outside the limits (times, and the repetition count as the record carries it).
    bool validateSteps(QString& error) const;

private:
    PatternPoints* m_points;
    PatternListLimits m_limits;
};

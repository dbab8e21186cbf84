// The table model of a channel's frequency list: step, frequency, power, dwell time, advance.
#pragma once

#include "gui_common/list_config.h"
#include "gui_common/list_steps.h"

#include <string>

class FrequencyListConfig final : public IListConfig {
public:
    // `points` stays the caller's (null: no storage); the limits are copied.
    FrequencyListConfig(ListPoints* points, const FrequencyListLimits& limits);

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
    list_point* pointAt(int row) const;
    // Deletes every step; the vector stays, empty.
    void destroyPoints();
    // Positions 1..n, `last` on the final step only.
    void renumber();
    ListPoints* points() { return m_points; }
    const ListPoints* points() const { return m_points; }
    // The "Dwell Time" column is not editable while one dwell time applies to every step.
    void setDwellEditable(bool editable) { m_dwellEditable = editable; }
    bool dwellEditable() const { return m_dwellEditable; }
    void setFixedDwell(double dwell, const std::string& unit);

    // Before an upload: false with "Step <n>: " and the edit's sentence for the first step
    // outside the limits. Loaded files may hold such steps, since loading applies no limits.
    bool validateSteps(QString& error) const;

private:
    ListPoints* m_points;
    FrequencyListLimits m_limits;
    bool m_dwellEditable = true;
};

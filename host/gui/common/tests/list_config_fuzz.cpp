// Fuzzes the list and pattern files: arbitrary bytes through the JSON parser into fromJson of
// both kinds (the file's root member, or a bare array), then every cell, edit request, edit and
// the check before upload on what was loaded. A refused load leaves the steps as they were, an
// accepted one is numbered 1..n, and written steps load back as they were.
#include "fuzz_json.h"
#include "gui_common/frequency_list_config.h"
#include "gui_common/pattern_list_config.h"
#include "list_limits.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

QJsonArray stepsOf(const QJsonDocument& document, const char* rootName)
{
    if (document.isArray()) return document.array();
    return document.object().value(QLatin1String(rootName)).toArray();
}

QStringList rowTexts(const IListConfig& config, int row)
{
    QStringList texts;
    for (int column = 0; column < config.columnCount(); ++column) texts << config.cellText(row, column);
    return texts;
}

// Every cell of the loaded steps: its edit request and the edit of its own value; a refused
// edit leaves the row as it was.
void editEveryCell(IListConfig& config)
{
    for (int row = 0; row < config.rowCount(); ++row)
        for (int column = 0; column < config.columnCount(); ++column) {
            ListEditRequest request;
            if (!config.getEditRequest(row, column, request)) continue;
            const QStringList before = rowTexts(config, row);
            QString error;
            if (!config.applyEdit(request, {request.value, request.unit}, error)) {
                check(!error.isEmpty());
                check(rowTexts(config, row) == before);
            }
        }
}

template <typename Config, typename Points, typename Limits>
void exercise(const QJsonArray& steps, const Limits& limits)
{
    Points points;
    Config config(&points, limits);
    QString error;
    check(config.clearAndCreateDefault(error));
    const QJsonArray before = config.toJson();
    if (!config.fromJson(steps, error)) {
        check(!error.isEmpty());
        check(config.toJson() == before);
        config.destroyPoints();
        return;
    }
    const int count = config.rowCount();
    check(count >= 1 && count <= steps.size());
    for (int row = 0; row < count; ++row) {
        check(config.pointAt(row)->step_number == row + 1);
        check(config.pointAt(row)->last == (row == count - 1 ? 1 : 0));
    }
    if (!config.validateSteps(error)) check(error.startsWith(QLatin1String("Step ")));

    Points copyPoints;
    Config copy(&copyPoints, limits);
    check(copy.fromJson(config.toJson(), error));
    check(copy.toJson() == config.toJson());
    copy.destroyPoints();

    editEveryCell(config);
    config.destroyPoints();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument document = parseFuzzedJson(data, size);
    exercise<FrequencyListConfig, ListPoints>(stepsOf(document, "KavriList"), listLimits());
    exercise<PatternListConfig, PatternPoints>(stepsOf(document, "KavriPattern"), patternLimits(0, UINT32_MAX));
    return 0;
}

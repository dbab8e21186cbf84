// toJson and fromJson of a 4096-step frequency list and pattern, beside QJsonDocument writing
// and parsing the file bytes of the same steps. The ratios toJson/Write and fromJson/Parse are
// the figures to report: the document work is what a file store pays anyway.
#include "gui_common/frequency_list_config.h"
#include "gui_common/pattern_list_config.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Used by both setups for the number of steps they build and by every benchmark below as the item
// count per iteration, so items per second are steps per second.
constexpr int kSteps = 4096;

FrequencyListLimits listLimits()
{
    FrequencyListLimits limits;
    limits.frequencyMin = 1e6;
    limits.frequencyMax = 20e9;
    limits.dwellMin = 100;
    limits.dwellMax = 10e9;
    limits.powerMin = -120;
    limits.powerMax = 20;
    return limits;
}

// A screen's steps with its configuration, filled with kSteps distinct steps.
struct ListSetup {
    // The config is given the address of points; points is declared before config, so it is
    // constructed first and already exists when config keeps that pointer.
    ListSetup() : config(&points, listLimits())
    {
        for (int i = 0; i < kSteps; ++i) {
            // Each step differs from the one before. For example, i = 5 gives frequency 100.625,
            // power -15, dwell 6 and advance "Wait"; power stays in -20..19 and dwell in 1..999.
            auto* point = new list_point;
            point->frequency = 100 + i * 0.125;
            point->power = -20 + (i % 40);
            point->dwell_time = 1 + i % 999;
            point->advance = i % 2 == 0 ? "Run" : "Wait";
            points.push_back(point);
        }
        // Called once, after all kSteps points have been pushed.
        config.renumber();
    }
    // The points are made with new, and nothing else in ListSetup releases them, so that is left
    // to config.destroyPoints.
    ~ListSetup() { config.destroyPoints(); }

    ListPoints points;
    FrequencyListConfig config;
};

struct PatternSetup {
    // The same shape as ListSetup, with the default PatternListLimits. For example, i = 101 gives
    // on_time 121, off_time 2.5 and loops 102.
    PatternSetup() : config(&points, PatternListLimits())
    {
        for (int i = 0; i < kSteps; ++i) {
            auto* point = new pattern_point;
            point->on_time = 20 + i;
            point->off_time = 1.5 + i % 100;
            point->off_time_units = "\u00b5s";
            point->loops = 1 + i % 1000;
            points.push_back(point);
        }
        config.renumber();
    }
    ~PatternSetup() { config.destroyPoints(); }

    PatternPoints points;
    PatternListConfig config;
};

// Builds the object that DocumentParse reads: the step array under the config's root name, written
// compactly.
template <typename Setup>
QByteArray fileBytes(const Setup& setup)
{
    QJsonObject root;
    root.insert(setup.config.jsonRootName(), setup.config.toJson());
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

template <typename Setup>
void ToJson(benchmark::State& state)
{
    const Setup setup;
    // DoNotOptimize keeps each returned array from being discarded as unused.
    for (auto _ : state) benchmark::DoNotOptimize(setup.config.toJson());
    state.SetItemsProcessed(state.iterations() * kSteps);
}

template <typename Setup>
void FromJson(benchmark::State& state)
{
    // Not const, because fromJson loads into the config. The steps are serialized once before the
    // loop, so each iteration loads the same 4096 steps.
    Setup setup;
    const QJsonArray steps = setup.config.toJson();
    QString error;
    for (auto _ : state)
        if (!setup.config.fromJson(steps, error)) state.SkipWithError("load refused");
    state.SetItemsProcessed(state.iterations() * kSteps);
}

// QJsonDocument writing the file bytes of the same steps.
template <typename Setup>
void DocumentWrite(benchmark::State& state)
{
    const Setup setup;
    QJsonObject root;
    root.insert(setup.config.jsonRootName(), setup.config.toJson());
    // The document is built before the loop, so only toJson of the finished document is timed.
    const QJsonDocument document(root);
    for (auto _ : state) benchmark::DoNotOptimize(document.toJson(QJsonDocument::Compact));
    state.SetItemsProcessed(state.iterations() * kSteps);
}

// QJsonDocument parsing those bytes.
template <typename Setup>
void DocumentParse(benchmark::State& state)
{
    const Setup setup;
    const QByteArray bytes = fileBytes(setup);
    for (auto _ : state) benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes));
    // Bytes per second here come from the compact file size, counted once per parse.
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetItemsProcessed(state.iterations() * kSteps);
}

// Registered in pairs, ToJson beside DocumentWrite and FromJson beside DocumentParse, for each
// setup, so each ratio uses numbers from the same run.
BENCHMARK_TEMPLATE(ToJson, ListSetup);
BENCHMARK_TEMPLATE(DocumentWrite, ListSetup);
BENCHMARK_TEMPLATE(FromJson, ListSetup);
BENCHMARK_TEMPLATE(DocumentParse, ListSetup);
BENCHMARK_TEMPLATE(ToJson, PatternSetup);
BENCHMARK_TEMPLATE(DocumentWrite, PatternSetup);
BENCHMARK_TEMPLATE(FromJson, PatternSetup);
BENCHMARK_TEMPLATE(DocumentParse, PatternSetup);

}  // namespace

// A screen's step vector and its configuration, as the list model's and the list tables' tests
// use them; the screen frees its steps at the end.
#pragma once

#include "gui_common/frequency_list_config.h"
#include "gui_common/list_steps.h"
#include "gui_common/pattern_list_config.h"
#include "list_limits.h"

template <typename Config, typename Points, typename Limits>
struct Screen {
    explicit Screen(const Limits& limits) : config(&points, limits) {}
    ~Screen() { config.destroyPoints(); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    Points points;
    Config config;
};
using ListScreen = Screen<FrequencyListConfig, ListPoints, FrequencyListLimits>;
using PatternScreen = Screen<PatternListConfig, PatternPoints, PatternListLimits>;

// The steps of a channel's frequency list and pulse pattern, and the limits that apply when a
// step is edited or uploaded. Steps live on the heap, held by pointer in a vector the screen
// owns; the list configurations make and delete them, the upload packs them as they stand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One frequency-list step. Frequency and dwell time are in their own units, power in dBm.
struct list_point {
    int step_number = 1;
    double frequency = 100;
    std::string freq_units = "MHz";  // "GHz", "MHz", "KHz" or "Hz"
    double power = 5;
    std::string power_units = "dBm";
    double dwell_time = 500;
    std::string dwell_units = "\u00b5s";  // "ns", "µs", "ms" or "s"
    std::string advance = "Run";          // "Run" or "Wait"
    int last = 0;                         // 1 on the final step only
};

// One pattern step: on and off time in their own units, and how often the step repeats.
struct pattern_point {
    int step_number = 1;
    double on_time = 800;
    std::string on_time_units = "ns";
    double off_time = 800;
    std::string off_time_units = "ns";
    int loops = 1;
    int last = 0;
};

using ListPoints = std::vector<list_point*>;
using PatternPoints = std::vector<pattern_point*>;

// A channel's limits for list steps: Hz, dBm and ns.
struct FrequencyListLimits {
    double frequencyMin = 0;
    double frequencyMax = 0;
    double frequencyDefault = 0;
    double powerMin = 0;
    double powerMax = 0;
    double powerDefault = 0;
    double dwellMin = 0;
    double dwellMax = 0;
    double dwellDefault = 0;
};

// A channel's limits for pattern steps: times in ns, repetition counts.
struct PatternListLimits {
    double timeMin = 0;
    double timeMax = 0;
    double timeDefault = 0;
    uint32_t loopsMin = 1;
    uint32_t loopsMax = 1;
    uint32_t loopsDefault = 1;
};

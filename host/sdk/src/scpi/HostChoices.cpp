/*
 * Choice tables for host parameters, each ended by a null-named entry. Several map two spellings
 * to one value: "CH2" and "2" both give 2, while kCoupling's "2" gives 1, so a value need not
 * equal its text.
 */
#include "instrument_sdk/HostChoices.h"

namespace host_choices {

const scpi_choice_def_t kChannels[] = {
    {"CH1", 1}, {"CH2", 2}, {"CH3", 3}, {"CH4", 4}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {nullptr, -1},
};
const scpi_choice_def_t kDnsServers[] = {{"1", 1}, {"2", 2}, {nullptr, -1}};
const scpi_choice_def_t kCoupling[] = {{"NONE", 0}, {"0", 0}, {"2", 1}, {"3", 2}, {"4", 3}, {"ALL", 4}, {nullptr, -1}};
const scpi_choice_def_t kModulationSource[] = {{"INTernal", 1}, {"EXTernal", 2}, {nullptr, -1}};
const scpi_choice_def_t kTriggerSource[] = {{"EXTernal", 1}, {"BUS", 2}, {"TIMer", 3}, {"SPI", 4}, {nullptr, -1}};
const scpi_choice_def_t kRestoreMode[] = {{"AUTO", 0}, {"MANUAL", 1}, {"0", 0}, {"1", 1}, {nullptr, -1}};
const scpi_choice_def_t kFanMode[] = {{"AUTO", 0}, {"FIXED", 1}, {nullptr, -1}};

}  // namespace host_choices

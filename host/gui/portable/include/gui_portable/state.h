// The screens and views of the front panel, carried by screen state sets, tab buttons and
// MainWindow::change_state.
#pragma once

namespace OrvakElec::HandheldGui {

enum STATE {
    STATE_NONE = -1,
    STATE_CW_MOD = 0,
    STATE_AM = 1,
    STATE_FM = 2,
    STATE_PM = 3,
    STATE_PULSE = 4,
    STATE_PATTERN_TABLE = 5,
    STATE_PATTERN_FILES = 6,
    STATE_FRSW = 7,
    STATE_PRSW = 8,
    STATE_RUN_MODE = 9,
    STATE_SYSTEM = 10,
    STATE_ABOUT = 11,
    STATE_LIST_TABLE = 12,
    STATE_LIST_FILES = 13,
    STATE_FW_UPDATE = 14,
    STATE_LAN = 15,
    STATE_RECALL = 16,
    STATE_STORE = 17,
    STATE_ERASE = 18,
};

}  // namespace OrvakElec::HandheldGui

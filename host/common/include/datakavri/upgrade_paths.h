// The host's update folder and its two marks, shared by the maintenance server that stages a
// release, the module updates and the firmware installer that takes it. Built-in paths: below
// KAVRI_ROOT in simulation.
#pragma once

// Where host packages are received and unpacked.
constexpr const char* SOFT_UPDATE_PATH = "/home/kavri/orvak/upgrade/";
// Module packages and FPGA images waiting to be pushed to the modules.
constexpr const char* KAVRIX_SW_UPDATE_PATH = "/home/kavri/orvak/upgrade/kavrix";
// Written once a release is staged: the folder of that release.
constexpr const char* KAVRI_SW_UPDATE_FILE_INIT = "/home/kavri/orvak/upgrade/upgrade_init_done.txt";
// Written after an installation: the next start deletes the previous installation's files.
constexpr const char* KAVRI_SW_UPDATE_FILE_DELETE = "/home/kavri/orvak/upgrade/upgrade_delete_ver_ready.txt";

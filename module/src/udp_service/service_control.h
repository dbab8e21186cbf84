// The module SCPI server's systemd unit, stopped and started around an FPGA burn through the
// privileged-action layer (recorded and simulated outside the board build).
#pragma once

namespace udp_service {

constexpr const char* kScpiServiceUnit = "kavrix.service";
constexpr int kServiceStart = 1;
constexpr int kServiceStop = 2;
// How the burn drives the unit: a state check 2 s after each command, at most 3 commands.
constexpr int kServiceDelaySeconds = 2;
constexpr int kServiceTrials = 3;

// Sends the command and checks "is-active" after `delaySeconds` until the unit is in the
// state asked for ("inactive" after a stop, "active" after a start), at most `trials` times.
// 0 on success, -1 otherwise (also for an unknown action or fewer than 1 trial).
int serviceStartStop(int action, int delaySeconds, int trials);

}  // namespace udp_service

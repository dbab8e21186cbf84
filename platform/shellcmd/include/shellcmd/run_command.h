// Runs a program with an argument vector, without a shell.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kavri {

constexpr size_t kDefaultMaxOutput = 64 * 1024;

// Starts argv[0] (searched in PATH when it has no "/") with argv as its arguments and waits
// for it. Standard input is /dev/null; standard output is collected into `output` when it is
// given (at most maxOutput bytes kept, the rest read and dropped so the program never blocks),
// otherwise inherited; standard error is inherited.
// Returns the exit status (0..255), 128 + n when the program was killed by signal n, and -1 when
// it could not be started.
// In a build without KAVRI_HARDWARE a command whose program is privileged (sudo, reboot,
// systemctl, date, the root scripts, ...; "/sbin/reboot" counts as reboot), also behind a
// launcher such as env, nice or "sh -c", is never started: the call is recorded as refused and
// answers -1. Only program words count: {"echo", "reboot"} runs. Privileged actions go through
// shellcmd/privileged.h.
int runCommand(const std::vector<std::string>& argv, std::string* output = nullptr,
               size_t maxOutput = kDefaultMaxOutput);

// As runCommand, for a program that must end within `timeLimit` (a zero or negative limit: no
// limit). It runs in a process group of its own; when it is still running at the limit, the
// group is killed (SIGKILL: the program and whatever it started) and the call answers 128 + 9.
int runCommandWithin(const std::vector<std::string>& argv, std::chrono::milliseconds timeLimit,
                     std::string* output = nullptr, size_t maxOutput = kDefaultMaxOutput);

}  // namespace kavri

// Internal: which programs a command starts, and whether one of them is privileged.
// Only program words are judged, never arguments: "echo reboot" starts echo. A launcher (env,
// nice, timeout, xargs, ...) starts the program its first operand names, and a shell with -c
// (or eval) runs its text, so those are judged in turn.
#pragma once

#include <string>
#include <vector>

namespace kavri::detail {

// A program whose start is a privileged action: sudo, reboot, systemctl, date, the root
// scripts and the like. Looks at the file name only ("/sbin/reboot" counts as "reboot").
bool isPrivilegedProgram(const std::string& word);

// An argument vector as execvp runs it: argv[0] and, behind launchers, the programs they start.
bool startsPrivilegedProgram(const std::vector<std::string>& argv);

// A text as /bin/sh -c runs it: every command of its lists, pipelines, groups, subshells and
// command substitutions, with each program word read as the shell reads it (quotes and
// backslashes removed, assignments and redirections set aside). A program word whose value is
// known only when the shell runs it ("$CMD", "`x`", "/sbin/re*") cannot be judged and counts
// as privileged.
bool shellTextStartsPrivilegedProgram(const std::string& text);

}  // namespace kavri::detail

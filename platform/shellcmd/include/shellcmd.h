/* Shell-command entry points for fixed command texts.
 *
 * The system's privileged texts ("sudo reboot", "reboot", "sync", "systemctl <action> <unit>",
 * "sudo date MMDDhhmmYYYY", the root scripts in /usr/local/bin with their arguments, "sudo cp
 * [-r] <from> <to>", "sudo rm [-f|-r|-rf] <path>") are recognised word by word and handed to
 * the privileged-action layer (shellcmd/privileged.h), never to a shell; in a build without
 * KAVRI_HARDWARE they are therefore only recorded and answered as the simulated board would.
 * Any other text runs through /bin/sh -c, except that in such a build a text that would start
 * a privileged program anywhere (a program word of any of its commands, also behind env, sudo,
 * "sh -c" and other launchers, or one only known when the shell runs it) is refused: result -1,
 * recorded as "refused". Arguments are never judged: "echo 'shutdown complete'" runs.
 * Commands with variable parts must not come here: use kavri::runCommand or the layer's
 * functions with an argument vector.
 */
#ifndef KAVRI_SHELLCMD_H
#define KAVRI_SHELLCMD_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the command; its output goes to the caller's standard output.
 * 0 = success, otherwise the command's exit status (128 + n for signal n) or -1. */
int run_system_cmd(const char* cmd);

/* Runs the command and collects its standard output into out: the buffer is zeroed first and
 * receives at most size - 1 bytes and a terminating zero (the rest is read and dropped).
 * Same result as run_system_cmd; -1 for a null command or a null buffer with a non-zero size. */
int read_system_cmd(const char* cmd, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif

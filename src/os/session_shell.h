// Runs a shell command in a session of its own: what a terminal sends to
// the component's process group (hang-up, Ctrl-C, Ctrl-\) reaches neither
// the shell nor the programs it starts.
#ifndef FCHBA_OS_SESSION_SHELL_H_
#define FCHBA_OS_SESSION_SHELL_H_

#include <string>

// Runs `command` as "/bin/sh -c command", like system(), and waits for it.
// Returns its wait status, or -1 when the shell could not be started or
// waited for. Signals shielded by a SignalShield are back at their default
// action in the shell. A `passedFd` other than -1 stays open in the shell,
// under the same number, though it is closed on exec everywhere else.
int SystemInOwnSession(const std::string& command, int passedFd = -1);

#endif  // FCHBA_OS_SESSION_SHELL_H_

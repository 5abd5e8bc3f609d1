// Running a vendor flash tool: the steps every component takes around the
// tool's command, with the tool's own output appended to the component log.
#ifndef FCHBA_COMPONENTS_FLASH_ENGINE_H_
#define FCHBA_COMPONENTS_FLASH_ENGINE_H_

#include <string>

#include "os/component_log.h"

// "1>> LOG 2>> LOG 3>> LOG" for the log's file: standard output, standard
// error and descriptor 3 of the tool all appended to the component log;
// to /dev/null when the log cannot be appended to.
std::string LogRedirections(const CComponentLog& log);

// Runs `command` through the shell, in a session of its own so that a
// terminal's signals to the component cannot stop it half way, and returns
// its exit code, 0 to 255: the shell's own exit code; 128 plus the signal
// when the command was killed by one; 255 when the shell cannot be started.
// `lockFd` (a held flash lock, or -1) is handed to the shell and what it
// starts: the lock then lasts as long as they do, even past this process.
// The form with `lockFd` runs the flash tool itself: while the run's
// history is recorded, the tool's exit code is also left in a file.
int ShellExitCode(const std::string& command, int lockFd);
int ShellExitCode(const std::string& command);

// Logs "Executing flash engine: " + command, makes `tool` executable (not
// writable by others: it runs as root), runs `command` with its output
// appended to the log and holding `lockFd`, logs "Flash Engine exit code: N"
// and returns N.
int RunFlashEngine(CComponentLog* log, const std::string& tool, const std::string& command,
                   int lockFd);

#endif  // FCHBA_COMPONENTS_FLASH_ENGINE_H_

// Running a vendor flash tool: the steps every component takes around the
// tool's command, with the tool's own output appended to the component log.
#ifndef FCHBA_COMPONENTS_FLASH_ENGINE_H_
#define FCHBA_COMPONENTS_FLASH_ENGINE_H_

#include <cstddef>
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

// chmod 755 `shellWord`: a quoted path, or a pattern the shell expands. A
// tool runs as root, so nobody else may write it. The result is not
// examined: a tool that cannot run shows in the exit code of its command.
void MakeToolExecutable(const std::string& shellWord);

// How a vendor's flash tool is run.
struct FlashEngineRun {
  // Made executable just before the run; empty when the component did so
  // earlier.
  std::string tool;
  std::string command;
  // The log line names the redirections of the tool's output too (Emulex).
  bool logsRedirections = false;
};

// Logs "Executing flash engine: " + the command, makes the tool executable,
// runs the command with its output appended to the log and holding
// `lockFd`, logs "Flash Engine exit code: N" and returns N.
int RunFlashEngine(CComponentLog* log, const FlashEngineRun& run, int lockFd);
// The same for `tool` run as `command`.
int RunFlashEngine(CComponentLog* log, const std::string& tool, const std::string& command,
                   int lockFd);

// One row of a vendor's table of its flash tool's exit codes: the codes
// `first` to `last` give the component's exit status `result`, and the
// log gets `message` when it is not null.
struct FlashResultRule {
  int first;
  int last;
  int result;
  const char* message;
};

// What one exit code of a flash tool means for the component.
struct FlashOutcome {
  int result;           // the component's exit status
  const char* message;  // for the log, or nullptr
};

// By the first row that holds `exitCode`; a code that no row holds is the
// status itself, without a message.
FlashOutcome MapFlashResult(const FlashResultRule* rules, size_t count, int exitCode);
template <size_t N>
FlashOutcome MapFlashResult(const FlashResultRule (&rules)[N], int exitCode) {
  return MapFlashResult(rules, N, exitCode);
}

#endif  // FCHBA_COMPONENTS_FLASH_ENGINE_H_

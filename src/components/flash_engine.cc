#include "components/flash_engine.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "history/tool_exit_file.h"
#include "os/run_command.h"
#include "os/session_shell.h"

namespace {

bool AcceptsAppends(const std::string& path) {
  int fd = OpenLogForAppending(path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int ExitCodeOf(const std::string& command, int lockFd) {
  int status = SystemInOwnSession(command, lockFd);
  if (status == -1) return 255;
  // A tool killed by a signal leaves bits 8 to 15 at 0; that must not read
  // as success.
  if (WIFSIGNALED(status)) return (128 + WTERMSIG(status)) & 0xff;
  return (status >> 8) & 0xff;
}

}  // namespace

std::string LogRedirections(const CComponentLog& log) {
  // The shell runs no command whose redirection fails, and a log that
  // cannot be written must not keep the tool from running: its output is
  // then lost, as the component's own pieces are.
  std::string target = AcceptsAppends(log.path()) ? ShellQuote(log.path()) : "/dev/null";
  return "1>> " + target + " 2>> " + target + " 3>> " + target;
}

int ShellExitCode(const std::string& command) { return ExitCodeOf(command, -1); }

int ShellExitCode(const std::string& command, int lockFd) {
  return ExitCodeOf(WithToolExitRecord(command), lockFd);
}

void MakeToolExecutable(const std::string& shellWord) { ShellExitCode("chmod 755 " + shellWord); }

int RunFlashEngine(CComponentLog* log, const FlashEngineRun& run, int lockFd) {
  // Where the output goes is decided as the tool starts, after the line
  // that announces it, unless that line names it.
  std::string shown = run.command;
  if (run.logsRedirections) shown += " " + LogRedirections(*log);
  *log << "Executing flash engine: " << shown << "\n";
  if (!run.tool.empty()) MakeToolExecutable(ShellQuote(run.tool));
  std::string command = run.logsRedirections ? shown : run.command + " " + LogRedirections(*log);
  int exitCode = ShellExitCode(command, lockFd);
  *log << "Flash Engine exit code: " << exitCode << "\n";
  return exitCode;
}

int RunFlashEngine(CComponentLog* log, const std::string& tool, const std::string& command,
                   int lockFd) {
  FlashEngineRun run;
  run.tool = tool;
  run.command = command;
  return RunFlashEngine(log, run, lockFd);
}

FlashOutcome MapFlashResult(const FlashResultRule* rules, size_t count, int exitCode) {
  for (size_t i = 0; i < count; ++i) {
    if (exitCode >= rules[i].first && exitCode <= rules[i].last)
      return {rules[i].result, rules[i].message};
  }
  return {exitCode, nullptr};
}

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

int RunFlashEngine(CComponentLog* log, const std::string& tool, const std::string& command,
                   int lockFd) {
  *log << "Executing flash engine: " << command << "\n";
  // The result is not examined: a tool that cannot run shows in the exit
  // code of the command itself.
  ShellExitCode("chmod 755 " + ShellQuote(tool));
  int exitCode = ShellExitCode(command + " " + LogRedirections(*log), lockFd);
  *log << "Flash Engine exit code: " << exitCode << "\n";
  return exitCode;
}

#include "history/tool_exit_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "os/run_command.h"

namespace {

std::string armedPath;

}  // namespace

std::string ToolExitFilePath(const std::string& historyPath, const std::string& runId) {
  std::string::size_type slash = historyPath.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : historyPath.substr(0, slash + 1);
  return dir + "flash-exit-" + runId;
}

void ArmToolExitFile(const std::string& path) { armedPath = path; }

void DisarmToolExitFile() { armedPath.clear(); }

std::string WithToolExitRecord(const std::string& command) {
  if (armedPath.empty()) return command;
  // The line breaks end whatever the command ends with; a file that cannot
  // be written must not add to the console.
  return "(\n" + command + "\nexit $?\n)\nstatus=$?\n{ printf '%s\\n' \"$status\" > " +
         ShellQuote(armedPath) + "; } 2>/dev/null\nexit \"$status\"";
}

int ReadToolExitFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[8];
  ssize_t got = read(fd, text, sizeof(text));
  close(fd);
  // "N\n", N of one to three digits: anything else is a file cut short.
  if (got < 2 || got > 4 || text[got - 1] != '\n') return -1;
  int code = 0;
  for (ssize_t i = 0; i + 1 < got; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    code = code * 10 + (text[i] - '0');
  }
  return code <= 255 ? code : -1;
}

#include "os/run_command.h"

#include <cstdio>

namespace {

CommandObserver g_commandObserver = nullptr;

}  // namespace

void ObserveCommands(CommandObserver observer) { g_commandObserver = observer; }

std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "ERROR";
  std::string output;
  // Read as bytes, not as C strings: output is data, and a NUL byte in it
  // must neither end a piece nor hide a line end.
  char piece[127];
  size_t count;
  while ((count = fread(piece, 1, sizeof(piece), pipe)) > 0) output.append(piece, count);
  pclose(pipe);
  if (g_commandObserver) g_commandObserver(command, output);
  return output;
}

std::string ShellQuote(const std::string& text) {
  bool plain = !text.empty();
  for (char c : text) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '_' ||
                c == '-' || c == ':' || c == '+' || c == ',' || c == '=';
    if (!safe) plain = false;
  }
  if (plain) return text;
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

#include "os/component_log.h"

#include <cstdio>
#include <cstdlib>

#include "os/run_command.h"
#include "text/text.h"

const char kComponentLogPath[] = "/var/tesk/Component.log";

CComponentLog::CComponentLog() : path_(kComponentLogPath) {
  // Results are not examined: a log that cannot be written reports itself
  // on every piece instead.
  int ignored = system("mkdir -p /var/tesk");
  ignored = system("touch /var/tesk/Component.log");
  (void)ignored;
}

CComponentLog::CComponentLog(const std::string& path) : path_(path) {
  std::string::size_type slash = path.rfind('/');
  int ignored = 0;
  if (slash != std::string::npos && slash > 0)
    ignored = system(("mkdir -p " + ShellQuote(path.substr(0, slash))).c_str());
  ignored = system(("touch " + ShellQuote(path)).c_str());
  (void)ignored;
}

CComponentLog& CComponentLog::operator<<(const std::string& piece) {
  Write(piece);
  return *this;
}

CComponentLog& CComponentLog::operator<<(const std::wstring& piece) {
  Write(NarrowBytes(piece));
  return *this;
}

CComponentLog& CComponentLog::operator<<(int32_t value) {
  Write(std::to_string(value));
  return *this;
}

void CComponentLog::Write(const std::string& piece) {
  if (!silent_) fwrite(piece.data(), 1, piece.size(), stdout);
  FILE* file = fopen(path_.c_str(), "a");
  if (file == nullptr) {
    fputs("ERROR : Unable to write to log file\n", stdout);
    return;
  }
  fwrite(piece.data(), 1, piece.size(), file);
  fclose(file);
}

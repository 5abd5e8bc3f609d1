#include "os/component_log.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "os/run_command.h"
#include "text/text.h"

const char kComponentLogPath[] = "/var/tesk/Component.log";

namespace {

// The log directory and file are shared by every run as root: a umask of
// 000 must not leave them open to others.
void KeepOthersFromWriting() {
  mode_t mask = umask(022);
  umask(mask | 022);
}

bool WriteAll(int fd, const std::string& piece) {
  size_t written = 0;
  while (written < piece.size()) {
    ssize_t count = write(fd, piece.data() + written, piece.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    written += static_cast<size_t>(count);
  }
  return true;
}

}  // namespace

int OpenLogForAppending(const std::string& path) {
  // Not O_NOFOLLOW: a symbolic link to the log is a supported setup.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                0666);
  if (fd < 0) return -1;
  // Only the open must not wait; a piece is written whole.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

CComponentLog::CComponentLog() : path_(kComponentLogPath) {
  KeepOthersFromWriting();
  // Results are not examined: a log that cannot be written reports itself
  // on every piece instead.
  int ignored = system("mkdir -p /var/tesk");
  ignored = system("touch /var/tesk/Component.log");
  (void)ignored;
}

CComponentLog::CComponentLog(const std::string& path) : path_(path) {
  KeepOthersFromWriting();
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
  int fd = OpenLogForAppending(path_);
  if (fd < 0) {
    fputs("ERROR : Unable to write to log file\n", stdout);
    return;
  }
  // A failed write is not reported: the piece went to a file that exists.
  WriteAll(fd, piece);
  close(fd);
}

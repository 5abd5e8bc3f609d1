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

bool IsOwnLink(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
         status.st_uid == geteuid();
}

std::string DirectoryOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int OpenLogForAppending(const std::string& path) {
  const int openFlags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = open(path.c_str(), openFlags | O_NOFOLLOW, 0666);
  // An operator's link to another log is a supported setup.
  if (fd < 0 && errno == ELOOP && IsOwnLink(path)) fd = open(path.c_str(), openFlags, 0666);
  if (fd < 0) return -1;
  // Only the open must not wait; a piece is written whole.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

CComponentLog::CComponentLog() : path_(kComponentLogPath), directory_(DirectoryOf(path_)) {
  KeepOthersFromWriting();
  // The result is not examined: a log that cannot be written reports
  // itself on every piece instead.
  int ignored = system("mkdir -p /var/tesk");
  (void)ignored;
  PrepareFile();
}

CComponentLog::CComponentLog(const std::string& path) : path_(path), directory_(DirectoryOf(path)) {
  KeepOthersFromWriting();
  int ignored = system(("mkdir -p " + ShellQuote(directory_)).c_str());
  (void)ignored;
  PrepareFile();
}

// Creates the log file as touch would, but through the same open as every
// piece, so that no link of another user is followed.
void CComponentLog::PrepareFile() {
  directoryTrust_ = SecureLogDirectory(directory_);
  if (IsForeign(directoryTrust_)) return;
  int fd = OpenLogForAppending(path_);
  if (fd >= 0) close(fd);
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
  int fd = IsForeign(directoryTrust_) ? -1 : OpenLogForAppending(path_);
  if (fd < 0) {
    fputs("ERROR : Unable to write to log file\n", stdout);
    return;
  }
  // A failed write is not reported: the piece went to a file that exists.
  WriteAll(fd, piece);
  close(fd);
}

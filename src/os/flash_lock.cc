#include "os/flash_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::string FlashLockPath(const std::string& logPath) {
  std::string::size_type slash = logPath.rfind('/');
  if (slash == std::string::npos) return "flash.lock";
  return logPath.substr(0, slash + 1) + "flash.lock";
}

FlashLock::~FlashLock() {
  if (fd_ >= 0) close(fd_);
}

FlashLock::Outcome FlashLock::Take(const std::string& path) {
  if (fd_ >= 0) return kTaken;
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return kUnavailable;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? kBusy : kUnavailable;
  }
  fd_ = fd;
  return kTaken;
}

#include "os/flash_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const mode_t kLockMode = 0600;

// A descriptor for the lock file, or -1. Neither a symbolic link nor a
// FIFO (which would block the open) nor another user's file is used.
int OpenLockFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                kLockMode);
  if (fd < 0) return -1;
  struct stat status;
  bool usable = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid();
  // A lock file others can read could be locked by them.
  if (usable && (status.st_mode & 07777) != kLockMode) usable = fchmod(fd, kLockMode) == 0;
  if (!usable) {
    close(fd);
    return -1;
  }
  return fd;
}

// `fd` moved to 10 or above. Shells redirect descriptors 0 to 9 for the
// commands they run (the tools get "3>> LOG") and move their own above 9,
// to free numbers: there the lock reaches the tool and what it starts.
int AboveShellRedirections(int fd) {
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return moved;
}

}  // namespace

std::string FlashLockPath(const std::string& logPath) {
  std::string::size_type slash = logPath.rfind('/');
  if (slash == std::string::npos) return "flash.lock";
  return logPath.substr(0, slash + 1) + "flash.lock";
}

FlashLock::~FlashLock() {
  if (fd_ >= 0) close(fd_);
}

FlashLock::Outcome FlashLock::Take(const std::string& path) {
  if (tried_) return outcome_;
  tried_ = true;
  int fd = OpenLockFile(path);
  if (fd >= 0) fd = AboveShellRedirections(fd);
  if (fd < 0) return outcome_ = kUnavailable;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    bool busy = errno == EWOULDBLOCK;
    close(fd);
    return outcome_ = busy ? kBusy : kUnavailable;
  }
  fd_ = fd;
  return outcome_ = kTaken;
}

#include "os/flash_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

const mode_t kLockMode = 0600;

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Renames `path` to a name of its own; false when nothing was moved.
bool MoveAside(const std::string& path) {
  char stamp[32];
  time_t now = time(nullptr);
  struct tm utc;
  if (gmtime_r(&now, &utc) == nullptr || strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc) == 0)
    return false;
  std::string aside = path + ".unusable-" + stamp;
  for (int n = 0; n < 10; ++n) {
    std::string name = n == 0 ? aside : aside + "." + std::to_string(n);
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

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

// A fresh lock file in place of `path`, which exists but cannot be used:
// it goes aside as "PATH.unusable-TIME". Concurrent runs repair one at a
// time under a lock on the directory, and each looks again once it has
// that lock, so no run moves aside the lock another run has just made.
int ReplaceUnusableLock(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int directoryFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) return -1;
  // Bounded: anyone may open the directory and hold a lock on it.
  bool locked = false;
  for (int attempt = 0; attempt < 200 && !locked; ++attempt) {
    locked = flock(directoryFd, LOCK_EX | LOCK_NB) == 0;
    if (!locked) usleep(10000);
  }
  int fd = -1;
  if (locked) {
    fd = OpenLockFile(path);
    if (fd < 0 && MoveAside(path)) fd = OpenLockFile(path);
  }
  close(directoryFd);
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
  if (fd < 0 && Exists(path)) fd = ReplaceUnusableLock(path);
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

// One flash at a time on a host: an advisory lock on a file beside the
// component log, shared by every vendor's executable. The kernel drops it
// when the last process holding its descriptor ends: the component passes
// that descriptor to its flash tool, so a killed run leaves the lock held
// until the tool it started has ended too, and no stale lock behind.
#ifndef FCHBA_OS_FLASH_LOCK_H_
#define FCHBA_OS_FLASH_LOCK_H_

#include <string>

// "flash.lock" in the directory of `logPath`: /var/tesk/flash.lock for the
// system log.
std::string FlashLockPath(const std::string& logPath);

class FlashLock {
 public:
  enum Outcome {
    kTaken,        // held until the object goes
    kBusy,         // another process holds it
    kUnavailable,  // the file cannot be used as a lock; no lock is held
  };

  FlashLock() = default;
  ~FlashLock();
  FlashLock(const FlashLock&) = delete;
  FlashLock& operator=(const FlashLock&) = delete;

  // Locks `path` without waiting. The file is created with mode 0600 when
  // missing; an existing one must be a regular file of this process's
  // user, reached without a symbolic link, and is set to mode 0600, so that
  // no other user can open it and hold the lock. Anything else there (a
  // link, a FIFO, a directory, another user's file) is moved aside to
  // "PATH.unusable-TIME" and a fresh file is made in its place.
  // Only the first call tries; later calls return its outcome.
  Outcome Take(const std::string& path);

  bool tried() const { return tried_; }
  // The held lock's descriptor, 10 or above, -1 when none is held. It is
  // closed on exec: only a program it is handed to explicitly keeps the lock.
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  bool tried_ = false;
  Outcome outcome_ = kUnavailable;
};

#endif  // FCHBA_OS_FLASH_LOCK_H_

// One flash at a time on a host: an advisory lock on a file beside the
// component log, shared by every vendor's executable. The kernel drops it
// when the holder ends, so a killed run leaves no stale lock behind.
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
    kUnavailable,  // the file cannot be opened or locked; no lock is held
  };

  FlashLock() = default;
  ~FlashLock();
  FlashLock(const FlashLock&) = delete;
  FlashLock& operator=(const FlashLock&) = delete;

  // Creates `path` when missing (it is never removed) and locks it without
  // waiting. The descriptor is not inherited by the programs started later.
  Outcome Take(const std::string& path);

 private:
  int fd_ = -1;
};

#endif  // FCHBA_OS_FLASH_LOCK_H_

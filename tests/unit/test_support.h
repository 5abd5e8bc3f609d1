// Helpers shared by the unit tests: a component log in a fresh temporary
// directory (so no test writes the system log file), whole-file reads, and
// adapter records with given identity texts.
#ifndef FCHBA_TESTS_UNIT_TEST_SUPPORT_H_
#define FCHBA_TESTS_UNIT_TEST_SUPPORT_H_

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "model/records.h"
#include "text/text.h"

// The whole file, or the empty text when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline AdapterRecord AdapterWithIdentity(const char* pci, const char* subsystem,
                                         const char* optionRom = "") {
  AdapterRecord record;
  CopyToField(pci, record.pciIdentity, sizeof(record.pciIdentity));
  CopyToField(subsystem, record.subsystemIdentity, sizeof(record.subsystemIdentity));
  CopyToField(optionRom, record.optionRomVersion, sizeof(record.optionRomVersion));
  return record;
}

class TestLog {
 public:
  TestLog() {
    char dir[] = "/tmp/fchbalogXXXXXX";
    dir_ = mkdtemp(dir);
    path_ = dir_ + "/tesk/Component.log";
  }
  ~TestLog() {
    std::string command = "rm -rf '" + dir_ + "'";
    int ignored = system(command.c_str());
    (void)ignored;
  }
  TestLog(const TestLog&) = delete;
  TestLog& operator=(const TestLog&) = delete;

  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }
  std::string Content() const { return ReadFile(path_); }

 private:
  std::string dir_;
  std::string path_;
};

// Holds a lock on a directory, as a run repairing the flash lock there
// does, for as long as it lives.
class HeldDirectoryLock {
 public:
  explicit HeldDirectoryLock(const std::string& directory)
      : fd_(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) held_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldDirectoryLock() {
    if (fd_ >= 0) close(fd_);
  }
  HeldDirectoryLock(const HeldDirectoryLock&) = delete;
  HeldDirectoryLock& operator=(const HeldDirectoryLock&) = delete;

  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

#endif  // FCHBA_TESTS_UNIT_TEST_SUPPORT_H_

// CComponentLog: echoes every piece on the console (unless silent) and
// appends it to the component log file. The file is opened and closed for
// each piece so that flash tools appending to the same file interleave in
// order.
#ifndef FCHBA_OS_COMPONENT_LOG_H_
#define FCHBA_OS_COMPONENT_LOG_H_

#include <cstdint>
#include <string>

#include "os/log_directory.h"

extern const char kComponentLogPath[];  // "/var/tesk/Component.log"

// A descriptor for appending to the log file at `path` (created when
// missing), or -1. The open never waits: a FIFO without a reader is a log
// that cannot be written. Writes to the descriptor block as usual. A
// symbolic link is followed only when it belongs to this process's user:
// in a shared directory another user's link could aim root's writes at
// any file.
int OpenLogForAppending(const std::string& path);

class CComponentLog {
 public:
  // Adds 022 to the process's umask, so that nothing the component and
  // its programs create is writable by group or others, then creates
  // /var/tesk, judges it (see log_directory.h) and, unless it is
  // another user's, creates the log file when missing.
  CComponentLog();
  // The same for another file (tests); its directory is created too.
  explicit CComponentLog(const std::string& path);

  CComponentLog& operator<<(const std::string& piece);
  CComponentLog& operator<<(const std::wstring& piece);
  CComponentLog& operator<<(int32_t value);

  const std::string& path() const { return path_; }
  bool silent() const { return silent_; }
  // The directory of the log file, and how far it may be trusted. A
  // foreign one is never written: every piece then reports the log as
  // unwritable.
  const std::string& directory() const { return directory_; }
  LogDirectoryTrust directoryTrust() const { return directoryTrust_; }
  void set_silent(bool silent) { silent_ = silent; }

 private:
  void Write(const std::string& piece);
  void PrepareFile();

  std::string path_;
  std::string directory_;
  LogDirectoryTrust directoryTrust_ = kLogDirectoryAbsent;
  bool silent_ = false;
};

#endif  // FCHBA_OS_COMPONENT_LOG_H_

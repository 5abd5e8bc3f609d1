// The directory of the component log holds what every root run writes and
// locks (the log, the flash lock). A directory another user owns or may
// write lets that user point those names anywhere, so it is trusted only
// when it belongs to the user running the component.
#ifndef FCHBA_OS_LOG_DIRECTORY_H_
#define FCHBA_OS_LOG_DIRECTORY_H_

#include <string>

enum LogDirectoryTrust {
  kLogDirectoryTrusted,
  kLogDirectoryMadePrivate,  // it was writable by group or others; no more
  kLogDirectoryForeign,      // a directory of another user
  kLogDirectoryForeignLink,  // reached through another user's link
  kLogDirectoryAbsent,       // missing or not a directory: writes fail
};

// Judges `directory`, and takes group and other write permission away
// from a directory of this user. A link to it is followed only when the
// link is this user's too.
LogDirectoryTrust SecureLogDirectory(const std::string& directory);

bool IsForeign(LogDirectoryTrust trust);

// The console line for a foreign directory, which ends the run.
std::string ForeignLogDirectoryError(const std::string& directory, LogDirectoryTrust trust);
// The log line for a directory that was made private.
std::string MadePrivateWarning(const std::string& directory);

#endif  // FCHBA_OS_LOG_DIRECTORY_H_

// The check of a package directory against its SHA256SUMS manifest: every
// listed file must be there and have the listed digest. It guards against
// damage in transit, not against a forged package.
#ifndef FCHBA_PACKAGE_PACKAGE_CHECK_H_
#define FCHBA_PACKAGE_PACKAGE_CHECK_H_

#include <string>

extern const char kManifestName[];  // "SHA256SUMS"

enum PackageCheckStatus {
  kPackageVerified = 0,
  kManifestUnreadable = 1,
  kManifestLineUnusable = 2,
  kPackageFileMissing = 3,
  kPackageFileMismatch = 4,
  kManifestEmpty = 5,  // no entry at all
};

// The outcome, naming the first bad entry.
struct PackageCheck {
  PackageCheckStatus status = kPackageVerified;
  int lineNumber = 0;  // of an unusable line, counted from 1
  std::string name;    // of a missing or mismatching file, as listed
};

// True when `directory` holds an entry named SHA256SUMS of any kind.
bool HasManifest(const std::string& directory);

// Checks the package in `directory`, which has a manifest, line by line
// and stops at the first bad entry (a manifest gone meanwhile cannot be
// read).
// Empty lines are passed over; a carriage return before a line end (or
// the end of the file) belongs to the line end; a line longer than 4,096
// bytes cannot be used. A manifest without an entry fails.
PackageCheck CheckPackage(const std::string& directory);

#endif  // FCHBA_PACKAGE_PACKAGE_CHECK_H_

// The component runs as root what its package holds: a package directory
// that another user could change (a writable directory, a file of theirs)
// hands that user root. Checked before anything of the package is read or
// run, and again for what the run unpacks into it.
#ifndef FCHBA_PACKAGE_PACKAGE_SAFETY_H_
#define FCHBA_PACKAGE_PACKAGE_SAFETY_H_

#include <string>

class CComponentLog;

enum PackageSafetyStatus {
  kPackageSafe,
  kPackageEntryWritableByOthers,  // group or other write permission
  kPackageEntryOwnedByOtherUser,  // not the user running the component
  kPackageEntryUnreadable,        // a directory the check cannot list
};

// The outcome, naming the first unsafe entry.
struct PackageSafety {
  PackageSafetyStatus status = kPackageSafe;
  std::string name;  // relative to the package directory; "." for itself
};

// Checks `directory` and every entry below it, without following links (a
// link counts by its own owner). Stops at the first unsafe entry.
PackageSafety CheckPackageSafety(const std::string& directory);

// The check as a step of the run: false, with one error line logged, when
// the run must end (with status 7). A safe package logs nothing.
bool VerifyPackageSafety(CComponentLog* log, const std::string& directory = ".");

#endif  // FCHBA_PACKAGE_PACKAGE_SAFETY_H_

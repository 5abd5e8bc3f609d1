#include "package/verify_package.h"

#include "os/component_log.h"
#include "package/package_check.h"
#include "text/printable_bytes.h"

namespace {

// The one line that names what is wrong, for a failed check.
std::string ErrorLine(const PackageCheck& check) {
  switch (check.status) {
    case kManifestUnreadable:
      return std::string("ERROR! : Package manifest ") + kManifestName + " cannot be read.\n";
    case kManifestLineUnusable:
      return "ERROR! : Package manifest line " + std::to_string(check.lineNumber) +
             " cannot be used.\n";
    case kPackageFileMissing:
      return "ERROR! : Package file " + PrintableBytes(check.name) + " is missing.\n";
    case kPackageFileMismatch:
      return "ERROR! : Package file " + PrintableBytes(check.name) +
             " does not match its checksum.\n";
    case kManifestEmpty:
      return std::string("ERROR! : Package manifest ") + kManifestName + " lists no files.\n";
    case kPackageVerified:
      break;
  }
  return "";
}

}  // namespace

bool VerifyPackage(CComponentLog* log, const std::string& directory) {
  if (!HasManifest(directory)) return true;
  // Logged before the files are read, so the console shows what takes time.
  *log << "Verifying package...";
  PackageCheck check = CheckPackage(directory);
  if (check.status == kPackageVerified) {
    *log << "done.\n";
    return true;
  }
  *log << "FAILED!\n" << ErrorLine(check);
  return false;
}

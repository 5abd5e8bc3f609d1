#include "package/verify_package.h"

#include "os/component_log.h"
#include "package/package_check.h"

namespace {

// `name` with each control byte written as \x and two hexadecimal digits,
// so that a listed name cannot move the cursor or rewrite the console.
std::string PrintableName(const std::string& name) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      text += c;
      continue;
    }
    text += "\\x";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

// The one line that names what is wrong, for a failed check.
std::string ErrorLine(const PackageCheck& check) {
  switch (check.status) {
    case kManifestUnreadable:
      return std::string("ERROR! : Package manifest ") + kManifestName + " cannot be read.\n";
    case kManifestLineUnusable:
      return "ERROR! : Package manifest line " + std::to_string(check.lineNumber) +
             " cannot be used.\n";
    case kPackageFileMissing:
      return "ERROR! : Package file " + PrintableName(check.name) + " is missing.\n";
    case kPackageFileMismatch:
      return "ERROR! : Package file " + PrintableName(check.name) +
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

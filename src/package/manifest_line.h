// One line of a package's SHA256SUMS manifest, in the form sha256sum
// writes: 64 hexadecimal digits, a blank, a blank or '*', and the name.
#ifndef FCHBA_PACKAGE_MANIFEST_LINE_H_
#define FCHBA_PACKAGE_MANIFEST_LINE_H_

#include <string>

struct ManifestEntry {
  std::string digest;  // 64 lower-case hexadecimal digits
  std::string name;    // relative to the package directory, as written
};

// True when `line` (without its line end) is a usable entry. The name is
// the rest of the line, blanks included; it must not be empty, absolute,
// hold a ".." component or a NUL byte.
bool ParseManifestLine(const std::string& line, ManifestEntry* entry);

#endif  // FCHBA_PACKAGE_MANIFEST_LINE_H_

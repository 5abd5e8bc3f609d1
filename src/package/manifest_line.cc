#include "package/manifest_line.h"

namespace {

const size_t kDigestLength = 64;

// The digit in lower case, or 0 when `c` is not a hexadecimal digit.
char LowerHexDigit(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) return c;
  if (c >= 'A' && c <= 'F') return static_cast<char>(c - 'A' + 'a');
  return 0;
}

// A name that could leave the package directory is never looked at.
bool IsUsableName(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  if (name.find('\0') != std::string::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t end = name.find('/', start);
    if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) {
      return false;
    }
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

}  // namespace

bool ParseManifestLine(const std::string& line, ManifestEntry* entry) {
  if (line.size() < kDigestLength + 2) return false;
  std::string digest;
  for (size_t i = 0; i < kDigestLength; ++i) {
    char digit = LowerHexDigit(line[i]);
    if (digit == 0) return false;
    digest += digit;
  }
  if (line[kDigestLength] != ' ') return false;
  char mode = line[kDigestLength + 1];
  if (mode != ' ' && mode != '*') return false;
  std::string name = line.substr(kDigestLength + 2);
  if (!IsUsableName(name)) return false;
  entry->digest = digest;
  entry->name = name;
  return true;
}

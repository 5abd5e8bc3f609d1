// Arbitrary bytes as one SHA256SUMS line. An accepted line must name a
// file inside the package directory: relative, no ".." component, no NUL;
// and its digest must be the line's 64 hexadecimal digits in lower case.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "package/manifest_line.h"

namespace {

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Every component between slashes, compared one character at a time.
bool HasParentComponent(const std::string& name) {
  std::string component;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      if (component == "..") return true;
      component.clear();
    } else {
      component += name[i];
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  ManifestEntry entry;
  if (!ParseManifestLine(line, &entry)) return 0;

  if (entry.digest.size() != 64) abort();
  for (size_t i = 0; i < 64; ++i) {
    if (!IsLowerHex(entry.digest[i])) abort();
    char original = line[i];
    if (original >= 'A' && original <= 'F') original = static_cast<char>(original - 'A' + 'a');
    if (original != entry.digest[i]) abort();
  }
  if (line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) abort();
  if (entry.name != line.substr(66)) abort();
  if (entry.name.empty() || entry.name[0] == '/') abort();
  if (entry.name.find('\0') != std::string::npos) abort();
  if (HasParentComponent(entry.name)) abort();
  return 0;
}

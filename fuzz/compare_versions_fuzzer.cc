// Arbitrary versions, one per line: the order must be total and
// antisymmetric, and transitive wherever each field position holds only
// numeric or only text fields. (A numeric field against a text field
// compares as text, so mixed positions can form a cycle: 9 < 10 < 1a < 9.)
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/text.h"
#include "text/version.h"

namespace {

using Fields = std::vector<std::wstring>;

bool IsNumeric(const std::wstring& field) {
  if (field.empty()) return false;
  for (wchar_t c : field) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

// True when no field position mixes numeric and text fields.
bool SameKinds(const Fields& a, const Fields& b, const Fields& c) {
  for (size_t i = 0;; ++i) {
    int numeric = 0, text = 0;
    for (const Fields* fields : {&a, &b, &c}) {
      if (i >= fields->size()) continue;
      (IsNumeric((*fields)[i]) ? numeric : text) += 1;
    }
    if (numeric + text == 0) return true;
    if (numeric > 0 && text > 0) return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<Fields> versions;
  std::string::size_type start = 0;
  for (int i = 0; i < 3; ++i) {
    std::string::size_type end = start < input.size() ? input.find('\n', start) : start;
    std::string line = start < input.size() ? input.substr(start, end - start) : "";
    versions.push_back(SplitText(WidenBytes(line), L'.'));
    start = end == std::string::npos ? input.size() : end + 1;
  }
  const Fields& a = versions[0];
  const Fields& b = versions[1];
  const Fields& c = versions[2];

  int ab = CompareVersionParts(a, b);
  int ba = CompareVersionParts(b, a);
  if (ab < -1 || ab > 1 || ab != -ba) abort();
  if (CompareVersionParts(a, a) != 0) abort();

  if (!SameKinds(a, b, c)) return 0;
  int bc = CompareVersionParts(b, c);
  int ac = CompareVersionParts(a, c);
  // a <= b <= c gives a <= c, with equality only when both steps are equal.
  if (ab <= 0 && bc <= 0) {
    if (ac > 0) abort();
    if (ab == 0 && bc == 0 && ac != 0) abort();
    if ((ab < 0 || bc < 0) && ac == 0) abort();
  }
  if (ab >= 0 && bc >= 0) {
    if (ac < 0) abort();
    if (ab == 0 && bc == 0 && ac != 0) abort();
    if ((ab > 0 || bc > 0) && ac == 0) abort();
  }
  return 0;
}

/*
 * Orders two versions that the caller has already split into fields. The first unequal pair of
 * fields decides, and each pair is compared by value only if both sides are all digits.
 */
#include "text/version.h"

#include <cwchar>

#include "text/regex.h"

const wchar_t kNumericFieldPattern[] = L"\\d+";

namespace {

bool IsNumericField(const std::wstring& field) {
  // Compiled on the first call and kept for all later ones.
  static const WidePattern digits(kNumericFieldPattern, false);
  return digits.Match(field, nullptr) == MatchResult::kMatched;
}

// Compares two digit strings by value. Working on the digits rather than
// on a fixed-width integer keeps fields beyond 32 bits in order too.
int CompareNumbers(const std::wstring& a, const std::wstring& b) {
  // Leading zeros go first, so that a longer string then means a larger number: "007" becomes "7"
  // and sorts before "10". A field of zeros becomes empty and equals any other.
  std::wstring::size_type ia = a.find_first_not_of(L'0');
  std::wstring::size_type ib = b.find_first_not_of(L'0');
  std::wstring da = ia == std::wstring::npos ? L"" : a.substr(ia);
  std::wstring db = ib == std::wstring::npos ? L"" : b.substr(ib);
  if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
  int order = da.compare(db);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int CompareTexts(const std::wstring& a, const std::wstring& b) {
  int order = wcscmp(a.c_str(), b.c_str());
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

int CompareVersionParts(const std::vector<std::wstring>& a,
                        const std::vector<std::wstring>& b) {
  for (size_t i = 0;; ++i) {
    if (i >= a.size()) return a.size() < b.size() ? -1 : 0;
    if (i >= b.size()) return 1;
    // 3.2 sorts before 3.10 by value; "10" sorts before "9a" as text.
    int order = IsNumericField(a[i]) && IsNumericField(b[i])
                    ? CompareNumbers(a[i], b[i])
                    : CompareTexts(a[i], b[i]);
    if (order != 0) return order;
  }
}

/*
 * Compiles a pattern once and matches whole texts against it, with one pair of templates serving
 * both character widths. Pcre8 and Pcre32 supply the types and functions; the pattern classes own
 * the compiled code and free it.
 */
#include "driver/regex.h"

// Width 0 leaves the unsuffixed names undefined, so each call must name its width, as both are
// used here.
#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

namespace {

// The two code unit widths differ only in their function names.
struct Pcre8 {
  using Code = pcre2_code_8;
  using Data = pcre2_match_data_8;
  using Subject = PCRE2_SPTR8;
  static constexpr auto Compile = pcre2_compile_8;
  static constexpr auto CreateData = pcre2_match_data_create_from_pattern_8;
  static constexpr auto RunMatch = pcre2_match_8;
  static constexpr auto Info = pcre2_pattern_info_8;
  static constexpr auto Ovector = pcre2_get_ovector_pointer_8;
  static constexpr auto FreeData = pcre2_match_data_free_8;
};

struct Pcre32 {
  using Code = pcre2_code_32;
  using Data = pcre2_match_data_32;
  using Subject = PCRE2_SPTR32;
  static constexpr auto Compile = pcre2_compile_32;
  static constexpr auto CreateData = pcre2_match_data_create_from_pattern_32;
  static constexpr auto RunMatch = pcre2_match_32;
  static constexpr auto Info = pcre2_pattern_info_32;
  static constexpr auto Ovector = pcre2_get_ovector_pointer_32;
  static constexpr auto FreeData = pcre2_match_data_free_32;
};

// The casts below hand wchar_t data to the 32-bit library unconverted.
static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wide text is 32-bit");

// Whole-text matching: anchored at the start and at the end of the subject.
template <typename P, typename Text>
typename P::Code* CompileWhole(const Text& pattern, bool dotAll) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // End anchoring acts during matching: "a|ab" against "ab" backtracks from the first alternative
  // to the second instead of failing.
  uint32_t options = PCRE2_ANCHORED | PCRE2_ENDANCHORED | (dotAll ? PCRE2_DOTALL : 0);
  // A pattern that does not compile gives null, which valid() reports and MatchWhole treats as no
  // match.
  return P::Compile(reinterpret_cast<typename P::Subject>(pattern.data()), pattern.size(),
                    options, &error, &offset, nullptr);
}

template <typename P, typename Text>
bool MatchWhole(const typename P::Code* code, const Text& text, std::vector<Text>* groups) {
  if (code == nullptr) return false;
  typename P::Data* data = P::CreateData(code, nullptr);
  if (data == nullptr) return false;
  int rc = P::RunMatch(code, reinterpret_cast<typename P::Subject>(text.data()), text.size(), 0,
                       0, data, nullptr);
  // Negative values cover both no match and engine errors; `groups` is then left untouched.
  bool matched = rc > 0;
  if (matched && groups != nullptr) {
    uint32_t count = 0;
    P::Info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    PCRE2_SIZE* ovector = P::Ovector(data);
    groups->assign(count + 1, Text());
    // rc is one more than the highest group set. For "(a)|(b)" against "a" it is 2, so group 2
    // stays empty.
    for (uint32_t i = 0; i <= count && static_cast<int>(i) < rc; ++i) {
      // Against "b", rc is 3 but group 1 is unset; using its offset in substr would throw.
      if (ovector[2 * i] == PCRE2_UNSET) continue;
      (*groups)[i] = text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    }
  }
  P::FreeData(data);
  return matched;
}

}  // namespace

NarrowPattern::NarrowPattern(const std::string& pattern, bool dotAll)
    : code_(CompileWhole<Pcre8>(pattern, dotAll)) {}

NarrowPattern::~NarrowPattern() { pcre2_code_free_8(code_); }

bool NarrowPattern::Match(const std::string& text, std::vector<std::string>* groups) const {
  return MatchWhole<Pcre8>(code_, text, groups);
}

WidePattern::WidePattern(const std::wstring& pattern, bool dotAll)
    : code_(CompileWhole<Pcre32>(pattern, dotAll)) {}

WidePattern::~WidePattern() { pcre2_code_free_32(code_); }

bool WidePattern::Match(const std::wstring& text, std::vector<std::wstring>* groups) const {
  return MatchWhole<Pcre32>(code_, text, groups);
}

#include "driver/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

namespace {

// Whole-text matching: anchored at the start and at the end of the subject.
uint32_t CompileOptions(bool dotAll) {
  return PCRE2_ANCHORED | PCRE2_ENDANCHORED | (dotAll ? PCRE2_DOTALL : 0);
}

}  // namespace

NarrowPattern::NarrowPattern(const std::string& pattern, bool dotAll) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile_8(reinterpret_cast<PCRE2_SPTR8>(pattern.data()), pattern.size(),
                          CompileOptions(dotAll), &error, &offset, nullptr);
}

NarrowPattern::~NarrowPattern() { pcre2_code_free_8(code_); }

bool NarrowPattern::Match(const std::string& text, std::vector<std::string>* groups) const {
  if (code_ == nullptr) return false;
  pcre2_match_data_8* data = pcre2_match_data_create_from_pattern_8(code_, nullptr);
  if (data == nullptr) return false;
  int rc = pcre2_match_8(code_, reinterpret_cast<PCRE2_SPTR8>(text.data()), text.size(), 0,
                         0, data, nullptr);
  bool matched = rc > 0;
  if (matched && groups != nullptr) {
    uint32_t count = 0;
    pcre2_pattern_info_8(code_, PCRE2_INFO_CAPTURECOUNT, &count);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_8(data);
    groups->assign(count + 1, std::string());
    for (uint32_t i = 0; i <= count && static_cast<int>(i) < rc; ++i) {
      if (ovector[2 * i] == PCRE2_UNSET) continue;
      (*groups)[i] = text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    }
  }
  pcre2_match_data_free_8(data);
  return matched;
}

WidePattern::WidePattern(const std::wstring& pattern, bool dotAll) {
  static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wide text is 32-bit");
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile_32(reinterpret_cast<PCRE2_SPTR32>(pattern.data()), pattern.size(),
                           CompileOptions(dotAll), &error, &offset, nullptr);
}

WidePattern::~WidePattern() { pcre2_code_free_32(code_); }

bool WidePattern::Match(const std::wstring& text, std::vector<std::wstring>* groups) const {
  if (code_ == nullptr) return false;
  pcre2_match_data_32* data = pcre2_match_data_create_from_pattern_32(code_, nullptr);
  if (data == nullptr) return false;
  int rc = pcre2_match_32(code_, reinterpret_cast<PCRE2_SPTR32>(text.data()), text.size(), 0,
                          0, data, nullptr);
  bool matched = rc > 0;
  if (matched && groups != nullptr) {
    uint32_t count = 0;
    pcre2_pattern_info_32(code_, PCRE2_INFO_CAPTURECOUNT, &count);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_32(data);
    groups->assign(count + 1, std::wstring());
    for (uint32_t i = 0; i <= count && static_cast<int>(i) < rc; ++i) {
      if (ovector[2 * i] == PCRE2_UNSET) continue;
      (*groups)[i] = text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    }
  }
  pcre2_match_data_free_32(data);
  return matched;
}

// Whole-text regular expression matching over PCRE2: narrow patterns use
// the 8-bit library, wide ones the 32-bit library. A match must cover the
// whole subject; capture groups are numbered by their opening parenthesis.
#ifndef FCHBA_DRIVER_REGEX_H_
#define FCHBA_DRIVER_REGEX_H_

#include <string>
#include <vector>

struct pcre2_real_code_8;
struct pcre2_real_code_32;

class NarrowPattern {
 public:
  // With `dotAll`, "." also matches line breaks.
  NarrowPattern(const std::string& pattern, bool dotAll);
  ~NarrowPattern();
  NarrowPattern(const NarrowPattern&) = delete;
  NarrowPattern& operator=(const NarrowPattern&) = delete;

  bool valid() const { return code_ != nullptr; }
  // True when the whole text matches; `groups` then holds group 0 (the
  // text) and every numbered group (empty when it took no part).
  bool Match(const std::string& text, std::vector<std::string>* groups) const;

 private:
  pcre2_real_code_8* code_;
};

class WidePattern {
 public:
  WidePattern(const std::wstring& pattern, bool dotAll);
  ~WidePattern();
  WidePattern(const WidePattern&) = delete;
  WidePattern& operator=(const WidePattern&) = delete;

  bool valid() const { return code_ != nullptr; }
  bool Match(const std::wstring& text, std::vector<std::wstring>* groups) const;

 private:
  pcre2_real_code_32* code_;
};

#endif  // FCHBA_DRIVER_REGEX_H_

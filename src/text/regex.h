// Whole-text regular expression matching over PCRE2: narrow patterns use
// the 8-bit library, wide ones the 32-bit library. A match must cover the
// whole subject; capture groups are numbered by their opening parenthesis.
//
// Patterns run through PCRE2's JIT when the library has it, else through
// its interpreter. Every match runs under the limits below, so that a text
// can never hold the process for long: a match that exceeds one ends with
// kEngineError instead of an answer. The limits are measured (bench/
// regex_worst_case.sh) so that every pattern of the system gives its true
// answer for every text up to kMatchBoundBytes.
#ifndef FCHBA_TEXT_REGEX_H_
#define FCHBA_TEXT_REGEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pcre2_real_code_8;
struct pcre2_real_code_32;
struct pcre2_real_match_context_8;
struct pcre2_real_match_context_32;

enum class MatchResult {
  kMatched,
  kNoMatch,
  // The engine stopped without an answer (a limit was reached, memory ran
  // out, or the pattern did not compile). Callers read it as no match.
  kEngineError,
};

enum class RegexEngine {
  kJitWhenAvailable,
  kInterpreter,
};

// In PCRE2's units: match and depth limits count the engine's steps and
// nested backtracking points, the heap limit is in KiB (interpreter only).
struct MatchLimits {
  uint32_t match;
  uint32_t depth;
  uint32_t heapKiB;
};

// Texts up to this size get their true answer from every pattern of the
// system under kMatchLimits. The costliest known texts of 8 KiB need 66
// million steps (an Emulex listing line with thousands of commas; a line
// of n bytes takes at most about n * n steps), a nesting of 82 and 20 KiB
// of heap; the limits leave room above that. On longer texts the step
// limit bounds the time: about 0.06 s with the JIT, 1 s without.
constexpr size_t kMatchBoundBytes = 8192;
constexpr MatchLimits kMatchLimits = {100000000, 1000, 1024};

class NarrowPattern {
 public:
  // With `dotAll`, "." also matches line breaks.
  NarrowPattern(const std::string& pattern, bool dotAll,
                RegexEngine engine = RegexEngine::kJitWhenAvailable,
                const MatchLimits& limits = kMatchLimits);
  ~NarrowPattern();
  NarrowPattern(const NarrowPattern&) = delete;
  NarrowPattern& operator=(const NarrowPattern&) = delete;

  bool valid() const { return code_ != nullptr && context_ != nullptr; }
  bool jitCompiled() const { return jit_; }
  // On kMatched, `groups` holds group 0 (the text) and every numbered group
  // (empty when it took no part); otherwise it is left alone.
  MatchResult Match(const std::string& text, std::vector<std::string>* groups) const;

 private:
  pcre2_real_code_8* code_;
  pcre2_real_match_context_8* context_;
  bool jit_;
};

class WidePattern {
 public:
  WidePattern(const std::wstring& pattern, bool dotAll,
              RegexEngine engine = RegexEngine::kJitWhenAvailable,
              const MatchLimits& limits = kMatchLimits);
  ~WidePattern();
  WidePattern(const WidePattern&) = delete;
  WidePattern& operator=(const WidePattern&) = delete;

  bool valid() const { return code_ != nullptr && context_ != nullptr; }
  bool jitCompiled() const { return jit_; }
  MatchResult Match(const std::wstring& text, std::vector<std::wstring>* groups) const;

 private:
  pcre2_real_code_32* code_;
  pcre2_real_match_context_32* context_;
  bool jit_;
};

#endif  // FCHBA_TEXT_REGEX_H_

/*
 * Compiles a pattern once and matches it against whole texts many times, in 8-bit or 32-bit code
 * units. The templates hold the logic, and Pcre8 and Pcre32 hand them the PCRE2 functions of one
 * width. A constructor compiles the pattern, creates a context carrying the limits and then tries
 * the JIT. Each Match call borrows the code and the context and makes its own match data. A
 * failure in a constructor is not reported there: it leaves a null pointer, which valid() shows
 * and which makes every match end with kEngineError.
 */
#include "text/regex.h"

// Width 0 keeps pcre2.h from defining the unsuffixed names for one width, so that both libraries
// can be used side by side here.
#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

namespace {

// The two code unit widths differ only in their function names.
struct Pcre8 {
  using Code = pcre2_code_8;
  using Context = pcre2_match_context_8;
  using Data = pcre2_match_data_8;
  using Subject = PCRE2_SPTR8;
  static constexpr auto Config = pcre2_config_8;
  static constexpr auto Compile = pcre2_compile_8;
  static constexpr auto JitCompile = pcre2_jit_compile_8;
  static constexpr auto CreateContext = pcre2_match_context_create_8;
  static constexpr auto SetMatchLimit = pcre2_set_match_limit_8;
  static constexpr auto SetDepthLimit = pcre2_set_depth_limit_8;
  static constexpr auto SetHeapLimit = pcre2_set_heap_limit_8;
  static constexpr auto CreateData = pcre2_match_data_create_from_pattern_8;
  static constexpr auto RunMatch = pcre2_match_8;
  static constexpr auto Info = pcre2_pattern_info_8;
  static constexpr auto Ovector = pcre2_get_ovector_pointer_8;
  static constexpr auto FreeData = pcre2_match_data_free_8;
  static constexpr auto FreeContext = pcre2_match_context_free_8;
  static constexpr auto FreeCode = pcre2_code_free_8;
};

// Must offer the same member names as Pcre8, since the templates below are instantiated with both.
struct Pcre32 {
  using Code = pcre2_code_32;
  using Context = pcre2_match_context_32;
  using Data = pcre2_match_data_32;
  using Subject = PCRE2_SPTR32;
  static constexpr auto Config = pcre2_config_32;
  static constexpr auto Compile = pcre2_compile_32;
  static constexpr auto JitCompile = pcre2_jit_compile_32;
  static constexpr auto CreateContext = pcre2_match_context_create_32;
  static constexpr auto SetMatchLimit = pcre2_set_match_limit_32;
  static constexpr auto SetDepthLimit = pcre2_set_depth_limit_32;
  static constexpr auto SetHeapLimit = pcre2_set_heap_limit_32;
  static constexpr auto CreateData = pcre2_match_data_create_from_pattern_32;
  static constexpr auto RunMatch = pcre2_match_32;
  static constexpr auto Info = pcre2_pattern_info_32;
  static constexpr auto Ovector = pcre2_get_ovector_pointer_32;
  static constexpr auto FreeData = pcre2_match_data_free_32;
  static constexpr auto FreeContext = pcre2_match_context_free_32;
  static constexpr auto FreeCode = pcre2_code_free_32;
};

// The templates cast wide text straight to PCRE2's 32-bit code units, which needs characters of
// that size.
static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wide text is 32-bit");

// Whole-text matching: anchored at the start and at the end of the subject.
template <typename P, typename Text>
typename P::Code* CompileWhole(const Text& pattern, bool dotAll) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Both anchors are needed: without the end anchor, \d+ would match the "12" of "12a". No UTF
  // option is set, so each code unit counts as one character and bytes need not form valid UTF-8.
  uint32_t options = PCRE2_ANCHORED | PCRE2_ENDANCHORED | (dotAll ? PCRE2_DOTALL : 0);
  // The error code and offset are dropped; a pattern that does not compile shows up as a null
  // result.
  return P::Compile(reinterpret_cast<typename P::Subject>(pattern.data()), pattern.size(),
                    options, &error, &offset, nullptr);
}

// The library may be built without JIT, and JIT compiling may still fail
// (no executable memory); the interpreter then gives the same answers.
template <typename P>
bool CompileJit(typename P::Code* code, RegexEngine engine) {
  // False means the pattern runs in the interpreter, not that it is unusable. With kInterpreter
  // the code is never JIT-compiled, so pcre2_match has no JIT code to use.
  if (code == nullptr || engine != RegexEngine::kJitWhenAvailable) return false;
  uint32_t available = 0;
  if (P::Config(PCRE2_CONFIG_JIT, &available) < 0 || available != 1) return false;
  return P::JitCompile(code, PCRE2_JIT_COMPLETE) == 0;
}

// The limits sit in a match context, so one context made at construction bounds every later match
// of the pattern. The caller owns the result, which is null when memory ran out.
template <typename P>
typename P::Context* CreateLimitedContext(const MatchLimits& limits) {
  typename P::Context* context = P::CreateContext(nullptr);
  if (context == nullptr) return nullptr;
  P::SetMatchLimit(context, limits.match);
  P::SetDepthLimit(context, limits.depth);
  P::SetHeapLimit(context, limits.heapKiB);
  return context;
}

// Works on match data created and freed within the call, so a match leaves nothing behind in the
// pattern object. The text is passed with its length, so a NUL inside it is matched like any other
// character.
template <typename P, typename Text>
MatchResult MatchWhole(const typename P::Code* code, typename P::Context* context,
                       const Text& text, std::vector<Text>* groups) {
  if (code == nullptr || context == nullptr) return MatchResult::kEngineError;
  typename P::Data* data = P::CreateData(code, nullptr);
  if (data == nullptr) return MatchResult::kEngineError;
  int rc = P::RunMatch(code, reinterpret_cast<typename P::Subject>(text.data()), text.size(), 0,
                       0, data, context);
  // 0 would mean the group table was too small, which a table made from
  // the pattern never is: no answer either way.
  MatchResult result = rc > 0                        ? MatchResult::kMatched
                       : rc == PCRE2_ERROR_NOMATCH ? MatchResult::kNoMatch
                                                   : MatchResult::kEngineError;
  // A null `groups` asks for the verdict alone, as IsNumericField in version.cc does.
  if (result == MatchResult::kMatched && groups != nullptr) {
    uint32_t count = 0;
    P::Info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    PCRE2_SIZE* ovector = P::Ovector(data);
    // Sized by the pattern, not by the match, so callers may index every group of the pattern
    // after a match. Old contents are discarded.
    groups->assign(count + 1, Text());
    // rc is one more than the highest group that took part. For (a)|(b), the text "a" gives rc 2,
    // so group 2 is never read and stays empty.
    for (uint32_t i = 0; i <= count && static_cast<int>(i) < rc; ++i) {
      // A skipped group below the highest one is marked unset: for (a)|(b), the text "b" gives rc
      // 3 with group 1 unset. Its offsets must not reach substr, which would throw.
      if (ovector[2 * i] == PCRE2_UNSET) continue;
      (*groups)[i] = text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    }
  }
  // Freed only after the groups are copied, because the offset table belongs to the match data.
  P::FreeData(data);
  return result;
}

}  // namespace

// Members are initialised in the order of their declaration, so code_ must stay declared before
// jit_, whose initialiser compiles it further.
NarrowPattern::NarrowPattern(const std::string& pattern, bool dotAll, RegexEngine engine,
                             const MatchLimits& limits)
    : code_(CompileWhole<Pcre8>(pattern, dotAll)),
      context_(CreateLimitedContext<Pcre8>(limits)),
      jit_(CompileJit<Pcre8>(code_, engine)) {}

// PCRE2's free functions accept null, so a half-built pattern is released the same way.
NarrowPattern::~NarrowPattern() {
  Pcre8::FreeContext(context_);
  Pcre8::FreeCode(code_);
}

MatchResult NarrowPattern::Match(const std::string& text, std::vector<std::string>* groups) const {
  return MatchWhole<Pcre8>(code_, context_, text, groups);
}

WidePattern::WidePattern(const std::wstring& pattern, bool dotAll, RegexEngine engine,
                         const MatchLimits& limits)
    : code_(CompileWhole<Pcre32>(pattern, dotAll)),
      context_(CreateLimitedContext<Pcre32>(limits)),
      jit_(CompileJit<Pcre32>(code_, engine)) {}

WidePattern::~WidePattern() {
  Pcre32::FreeContext(context_);
  Pcre32::FreeCode(code_);
}

MatchResult WidePattern::Match(const std::wstring& text, std::vector<std::wstring>* groups) const {
  return MatchWhole<Pcre32>(code_, context_, text, groups);
}

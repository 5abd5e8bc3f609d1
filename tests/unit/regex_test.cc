/*
 * Runs the narrow and wide pattern classes through PCRE2's JIT and its interpreter and expects the
 * same answers from both. The parameterized tests fix the matching rules: whole text only, ASCII
 * digits, greedy groups and empty unset groups. The plain tests then lower one match limit at a
 * time to show that an engine giving up is reported as an error, not as a text that fails to
 * match. The last test uses the normal limits on the costliest texts, where giving up would be a
 * failure.
 */
#include "text/regex.h"

#include <gtest/gtest.h>

#include <cstring>

// Has to come before the include: pcre2.h uses it to map plain names such as pcre2_config to the
// 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "worst_texts.h"

namespace {

const RegexEngine kEngines[] = {RegexEngine::kJitWhenAvailable, RegexEngine::kInterpreter};

// The name tells which engine was asked for. kJitWhenAvailable is called JIT even where the
// library was built without it.
std::string EngineName(RegexEngine engine) {
  return engine == RegexEngine::kInterpreter ? "interpreter" : "JIT";
}

// The matching rules hold alike for both engines.
class RegexTest : public ::testing::TestWithParam<RegexEngine> {};

TEST_P(RegexTest, MatchesWholeTextOnly) {
  NarrowPattern digits("\\d+", false, GetParam());
  ASSERT_TRUE(digits.valid());
  EXPECT_EQ(MatchResult::kMatched, digits.Match("0123", nullptr));
  EXPECT_EQ(MatchResult::kNoMatch, digits.Match("12a", nullptr));
  EXPECT_EQ(MatchResult::kNoMatch, digits.Match("a12", nullptr));
  EXPECT_EQ(MatchResult::kNoMatch, digits.Match("", nullptr));
  // \d is ASCII only.
  WidePattern wideDigits(L"\\d+", false, GetParam());
  EXPECT_EQ(MatchResult::kMatched, wideDigits.Match(L"42", nullptr));
  // U+0664 is the Arabic-Indic digit four, which Unicode counts as a digit, so this would match if
  // \d followed Unicode.
  EXPECT_EQ(MatchResult::kNoMatch, wideDigits.Match(L"4\x0664", nullptr));
}

TEST_P(RegexTest, GreedyGroupsBacktrackToTheLastRun) {
  WidePattern version(L".*(\\d+\\.\\d+\\.\\d+\\.\\d+).*", true, GetParam());
  std::vector<std::wstring> groups;
  ASSERT_EQ(MatchResult::kMatched, version.Match(L"12.1.0.3", &groups));
  EXPECT_EQ(L"2.1.0.3", groups[1]);
  ASSERT_EQ(MatchResult::kMatched, version.Match(L"1.0.0.0 / 2.0.0.0", &groups));
  EXPECT_EQ(L"2.0.0.0", groups[1]);
  EXPECT_EQ(MatchResult::kNoMatch, version.Match(L"3.0", &groups));
}

TEST_P(RegexTest, DotMatchesLineBreaksOnlyInDotAllMode) {
  NarrowPattern plain("a.*b", false, GetParam());
  NarrowPattern dotAll("a.*b", true, GetParam());
  EXPECT_EQ(MatchResult::kNoMatch, plain.Match("a\nb", nullptr));
  EXPECT_EQ(MatchResult::kMatched, dotAll.Match("a\nb", nullptr));
}

TEST_P(RegexTest, UnsetGroupsAreEmpty) {
  NarrowPattern optional("(a)?(b)", false, GetParam());
  std::vector<std::string> groups;
  ASSERT_EQ(MatchResult::kMatched, optional.Match("b", &groups));
  // Group 0 is the whole match, so two groups give three entries. The unset one keeps its place as
  // an empty string, and later groups keep their numbers.
  ASSERT_EQ(3u, groups.size());
  EXPECT_EQ("", groups[1]);
  EXPECT_EQ("b", groups[2]);
}

TEST_P(RegexTest, WideTextWithHighCharactersIsMatched) {
  WidePattern any(L"(.*)x", true, GetParam());
  // -23 is what a char of byte value 0xE9 becomes when it is widened with its sign. Where wchar_t
  // is signed, that is no valid Unicode character, and it must still match as one unit.
  std::wstring text = {static_cast<wchar_t>(-23), L'x'};
  std::vector<std::wstring> groups;
  ASSERT_EQ(MatchResult::kMatched, any.Match(text, &groups));
  EXPECT_EQ(1u, groups[1].size());
}

INSTANTIATE_TEST_SUITE_P(Engines, RegexTest, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<RegexEngine>& info) {
                           // GoogleTest builds test names from this, and they must be unique and
                           // free of blanks and punctuation.
                           return EngineName(info.param) == "JIT" ? "Jit" : "Interpreter";
                         });

TEST(RegexEngineTest, JitIsUsedWhereTheLibraryHasIt) {
  uint32_t available = 0;
  // Asks the library itself, so the test holds both on builds with JIT support and on those
  // without.
  pcre2_config(PCRE2_CONFIG_JIT, &available);
  EXPECT_EQ(available == 1, NarrowPattern("a", false).jitCompiled());
  EXPECT_EQ(available == 1, WidePattern(L"a", false).jitCompiled());
  EXPECT_FALSE(NarrowPattern("a", false, RegexEngine::kInterpreter).jitCompiled());
}

// An engine that gives up is told apart from a text that does not match.
TEST(RegexEngineTest, ReportsEngineErrorsApartFromNoMatch) {
  // Each set lowers one limit and leaves the others at their normal values, so an error can be put
  // down to that limit.
  const MatchLimits kFewSteps = {100, kMatchLimits.depth, kMatchLimits.heapKiB};
  const MatchLimits kOneStep = {1, kMatchLimits.depth, kMatchLimits.heapKiB};
  const MatchLimits kShallow = {kMatchLimits.match, 2, kMatchLimits.heapKiB};
  // Each way of splitting the a's into (a|aa) is tried before failing.
  const std::string kAs(20, 'a');
  // The b lets the pattern get past the a's, and the c then spoils the whole-text match, so every
  // split has to be tried. Twenty a's split into ones and twos in 10946 ways, far beyond 100
  // steps.
  const std::string kAsThenBc = kAs + "bc";
  struct Case {
    const char* name;
    const char* pattern;
    std::string text;
    RegexEngine engine;
    MatchLimits limits;
    MatchResult expected;
  } cases[] = {
      {"splits within the limits", "(a|aa)+b", kAsThenBc, RegexEngine::kJitWhenAvailable,
       kMatchLimits, MatchResult::kNoMatch},
      {"splits within the limits", "(a|aa)+b", kAsThenBc, RegexEngine::kInterpreter, kMatchLimits,
       MatchResult::kNoMatch},
      {"splits beyond the step limit", "(a|aa)+b", kAsThenBc, RegexEngine::kJitWhenAvailable,
       kFewSteps, MatchResult::kEngineError},
      {"splits beyond the step limit", "(a|aa)+b", kAsThenBc, RegexEngine::kInterpreter, kFewSteps,
       MatchResult::kEngineError},
      // The JIT counts its steps differently: it takes this direct path in one.
      {"match beyond the step limit", "(a|aa)+b", kAs + "b", RegexEngine::kInterpreter, kOneStep,
       MatchResult::kEngineError},
      // The nesting limit binds the interpreter only.
      {"nesting beyond the limit", "(a|aa)+b", kAsThenBc, RegexEngine::kInterpreter, kShallow,
       MatchResult::kEngineError},
      {"uncompilable pattern", "(", "(", RegexEngine::kJitWhenAvailable, kMatchLimits,
       MatchResult::kEngineError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + EngineName(c.engine));
    NarrowPattern narrow(c.pattern, false, c.engine, c.limits);
    // The old content shows whether a failed Match touched the caller's vector.
    std::vector<std::string> groups = {"kept"};
    EXPECT_EQ(c.expected, narrow.Match(c.text, &groups));
    // Only a match fills the groups.
    if (c.expected != MatchResult::kMatched) {
      EXPECT_EQ(std::vector<std::string>{"kept"}, groups);
    }
    // The patterns and texts are plain ASCII, so widening them character by character gives the
    // same pattern, and both classes must agree.
    std::wstring widePattern(c.pattern, c.pattern + strlen(c.pattern));
    WidePattern wide(widePattern, false, c.engine, c.limits);
    EXPECT_EQ(c.expected, wide.Match(std::wstring(c.text.begin(), c.text.end()), nullptr));
  }
}

// Every pattern of the system gives its true answer, with either engine,
// for the costliest texts we know at the bound and at the option ROM
// version's field size.
TEST(RegexBoundTest, CostliestTextsGetTheirTrueAnswer) {
  for (size_t size : {size_t{256}, kMatchBoundBytes}) {
    for (const WorstText& text : WorstTexts(size)) {
      for (RegexEngine engine : kEngines) {
        SCOPED_TRACE(std::string(SystemPatternName(text.pattern)) + ": " + text.name + ", " +
                     std::to_string(size) + " bytes, " + EngineName(engine));
        std::vector<std::string> groups;
        MatchResult result =
            MatchSystemPattern(text.pattern, text.text, engine, kMatchLimits, &groups);
        // An engine error equals neither expected value, so a text that exhausts the normal limits
        // fails here even if it should not match.
        ASSERT_EQ(text.matches ? MatchResult::kMatched : MatchResult::kNoMatch, result);
        // A matching text without listed groups is checked for its result only.
        if (text.matches && !text.groups.empty()) {
          EXPECT_EQ(text.groups, groups);
        }
      }
    }
  }
}

}  // namespace

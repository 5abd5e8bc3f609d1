#include "driver/regex.h"

#include <gtest/gtest.h>

namespace {

TEST(RegexTest, MatchesWholeTextOnly) {
  NarrowPattern digits("\\d+", false);
  ASSERT_TRUE(digits.valid());
  EXPECT_TRUE(digits.Match("0123", nullptr));
  EXPECT_FALSE(digits.Match("12a", nullptr));
  EXPECT_FALSE(digits.Match("a12", nullptr));
  EXPECT_FALSE(digits.Match("", nullptr));
  // \d is ASCII only.
  WidePattern wideDigits(L"\\d+", false);
  EXPECT_TRUE(wideDigits.Match(L"42", nullptr));
  EXPECT_FALSE(wideDigits.Match(L"4\x0664", nullptr));
}

TEST(RegexTest, GreedyGroupsBacktrackToTheLastRun) {
  WidePattern version(L".*(\\d+\\.\\d+\\.\\d+\\.\\d+).*", true);
  std::vector<std::wstring> groups;
  ASSERT_TRUE(version.Match(L"12.1.0.3", &groups));
  EXPECT_EQ(L"2.1.0.3", groups[1]);
  ASSERT_TRUE(version.Match(L"1.0.0.0 / 2.0.0.0", &groups));
  EXPECT_EQ(L"2.0.0.0", groups[1]);
  EXPECT_FALSE(version.Match(L"3.0", &groups));
}

TEST(RegexTest, DotMatchesLineBreaksOnlyInDotAllMode) {
  NarrowPattern plain("a.*b", false);
  NarrowPattern dotAll("a.*b", true);
  EXPECT_FALSE(plain.Match("a\nb", nullptr));
  EXPECT_TRUE(dotAll.Match("a\nb", nullptr));
}

TEST(RegexTest, UnsetGroupsAreEmptyAndBadPatternsNeverMatch) {
  NarrowPattern optional("(a)?(b)", false);
  std::vector<std::string> groups;
  ASSERT_TRUE(optional.Match("b", &groups));
  ASSERT_EQ(3u, groups.size());
  EXPECT_EQ("", groups[1]);
  EXPECT_EQ("b", groups[2]);
  NarrowPattern broken("(", false);
  EXPECT_FALSE(broken.valid());
  EXPECT_FALSE(broken.Match("(", &groups));
}

TEST(RegexTest, WideTextWithHighCharactersIsMatched) {
  WidePattern any(L"(.*)x", true);
  std::wstring text = {static_cast<wchar_t>(-23), L'x'};
  std::vector<std::wstring> groups;
  ASSERT_TRUE(any.Match(text, &groups));
  EXPECT_EQ(1u, groups[1].size());
}

}  // namespace

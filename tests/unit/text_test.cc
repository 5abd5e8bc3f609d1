/*
 * Pins down the text helpers at their edges: separators at either end, bytes above 127, arrays
 * without a NUL and fields too small for their text. Each test feeds literals to one helper or to
 * a widening and narrowing pair.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstring>

// One trailing separator adds no field, so "1.2." gives two fields and "." gives a single empty
// one.
TEST(SplitTextTest, KeepsInnerEmptyFieldsAndDropsTrailingSeparator) {
  struct Case {
    const wchar_t* text;
    std::vector<std::wstring> fields;
  } cases[] = {
      {L"", {}},
      {L"abc", {L"abc"}},
      {L"1..2", {L"1", L"", L"2"}},
      {L"1.2.", {L"1", L"2"}},
      {L".5", {L"", L"5"}},
      {L".", {L""}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fields, SplitText(c.text, L'.')) << c.text;
}

TEST(WideTextTest, ConvertsAsciiBothWays) {
  EXPECT_EQ(L"2.6.32-71.el6", ToWide("2.6.32-71.el6"));
  EXPECT_EQ(L"", ToWide(""));
  EXPECT_EQ(L"abc", WidenBytes("abc"));
}

TEST(WideTextTest, WidenBytesKeepsEveryByteForNarrowing) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  std::wstring wide = WidenBytes(bytes);
  ASSERT_EQ(256u, wide.size());
  // Bytes widen as signed values: 0xE9 is 233, and 233 - 256 = -23.
  EXPECT_EQ(-23, static_cast<int>(wide[0xE9]));
  EXPECT_EQ(bytes, NarrowBytes(wide));
}

TEST(BoundedTextTest, StopsAtNulOrAtTheArrayEnd) {
  const char withNul[8] = {'a', 'b', '\0', 'c', 'd', 'e', 'f', 'g'};
  const char full[4] = {'w', 'x', 'y', 'z'};
  EXPECT_EQ("ab", BoundedText(withNul, sizeof(withNul)));
  EXPECT_EQ("wxyz", BoundedText(full, sizeof(full)));
}

TEST(CopyToFieldTest, TruncatesAndAlwaysTerminates) {
  char field[5];
  memset(field, 'x', sizeof(field));
  CopyToField("abcdefgh", field, sizeof(field));
  EXPECT_STREQ("abcd", field);
  CopyToField("ab", field, sizeof(field));
  // The shorter copy also zeroes the rest, so nothing of "abcd" remains.
  EXPECT_EQ(0, memcmp("ab\0\0\0", field, 5));
}

TEST(SplitLinesTest, DropsBreaksAndKeepsAnUnterminatedLastLine) {
  EXPECT_EQ(std::vector<std::string>{}, SplitLines(""));
  EXPECT_EQ(std::vector<std::string>({"a", "", "b"}), SplitLines("a\n\nb\n"));
  EXPECT_EQ(std::vector<std::string>({"0x1077", "0x2532"}), SplitLines("0x1077\n0x2532"));
}

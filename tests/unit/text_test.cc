#include "driver/text.h"

#include <gtest/gtest.h>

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

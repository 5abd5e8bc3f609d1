#include <gtest/gtest.h>

#include "base/base_cmp.h"
#include "test_support.h"

namespace {

struct VersionCase {
  const wchar_t* a;
  const wchar_t* b;
  int expected;
};

TEST(CompareVersionsTest, OrdersFirmwareVersions) {
  TestLog log;
  CBaseCmp component(log.path());
  const VersionCase cases[] = {
      {L"2.1.0.3", L"2.1.0.3", 0},
      {L"2.1.0.10", L"2.1.0.9", 1},
      {L"2.1.0.9", L"2.1.0.10", -1},
      {L"3.0.10.0", L"3.0.9.0", 1},
      {L"1.02", L"1.2", 0},
      {L"1.07", L"1.7", 0},
      // More fields is newer, even when they are zero.
      {L"1.2", L"1.2.0", -1},
      {L"1.2.0", L"1.2", 1},
      {L"", L"1", -1},
      {L"", L"", 0},
      // An empty field is a text field and orders before "0".
      {L"1..2", L"1.0.2", -1},
      {L"3.0", L"3.0.", 0},
      // A numeric field against a text field compares as text.
      {L"10", L"9a", -1},
      {L"2a", L"2", 1},
      {L"1.0A", L"1.0a", -1},
      // Fields beyond 32 bits still compare by value.
      {L"1.99999999999", L"1.100000000000", -1},
      {L"1.4294967296", L"1.0004294967296", 0},
  };
  for (const VersionCase& c : cases)
    EXPECT_EQ(c.expected, component.CompareVersions(c.a, c.b)) << c.a << " vs " << c.b;
}

}  // namespace

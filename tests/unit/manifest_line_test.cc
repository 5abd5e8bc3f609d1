// The SHA256SUMS line parser: what makes a line usable, and what the
// name is.
#include <gtest/gtest.h>

#include <string>

#include "package/manifest_line.h"

namespace {

const std::string kLower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kUpper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";

struct LineCase {
  std::string line;
  bool usable;
  std::string name;  // when usable
};

TEST(ManifestLineTest, UsableLinesAndTheirNames) {
  const LineCase cases[] = {
      {kLower + "  bfa_boot_fw", true, "bfa_boot_fw"},
      {kLower + " *bfa_boot_fw", true, "bfa_boot_fw"},
      {kUpper + "  noioctl/bcu", true, "noioctl/bcu"},
      // The name is the rest of the line, blanks and all.
      {kLower + "  boot image v2.bin ", true, "boot image v2.bin "},
      {kLower + "   lead", true, " lead"},
      {kLower + "  *star", true, "*star"},
      {kLower + "  .", true, "."},
      {kLower + "  ./x", true, "./x"},
      {kLower + "  a..b/..c/d..", true, "a..b/..c/d.."},
      // Escaping and leaving the package directory.
      {kLower + "  ../x", false, ""},
      {kLower + "  a/../x", false, ""},
      {kLower + "  a/..", false, ""},
      {kLower + "  ..", false, ""},
      {kLower + "  /etc/passwd", false, ""},
      {kLower + " */etc/passwd", false, ""},
      // Shape of the line.
      {kLower + "  ", false, ""},
      {kLower + " ", false, ""},
      {kLower, false, ""},
      {kLower + "\tx", false, ""},
      {kLower + "x  x", false, ""},
      {kLower.substr(1) + "  x", false, ""},
      {"g" + kLower.substr(1) + "  x", false, ""},
      {kLower + "-  x", false, ""},
      // Only a blank or '*' stands between the digest's blank and the name.
      {kLower + " xbfa_boot_fw", false, ""},
      {kLower + " \tbfa_boot_fw", false, ""},
      {kLower + " -bfa_boot_fw", false, ""},
      {" " + kLower + "  x", false, ""},
      {"\\" + kLower + "  x", false, ""},
      {"", false, ""},
      {std::string(kLower.data(), 63) + '\0' + "  x", false, ""},
      {kLower + "  a" + std::string(1, '\0') + "b", false, ""},
  };
  for (const LineCase& c : cases) {
    ManifestEntry entry;
    EXPECT_EQ(c.usable, ParseManifestLine(c.line, &entry)) << c.line;
    if (c.usable) {
      EXPECT_EQ(c.name, entry.name) << c.line;
      EXPECT_EQ(kLower, entry.digest) << c.line;
    }
  }
}

}  // namespace

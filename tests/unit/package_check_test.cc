// The package check as the run logs it: a package directory with a few
// files and a SHA256SUMS manifest of each case's text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "os/component_log.h"
#include "package/manifest_reader.h"
#include "package/verify_package.h"
#include "test_support.h"

namespace {

// SHA-256 digests of the package's file contents: "abc" in both letter cases, and the empty file.
// Pairing a file with the other digest is how the cases below get a mismatch.
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kAbcUpper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

const char kDone[] = "Verifying package...done.\n";
const char kNoFiles[] = "ERROR! : Package manifest SHA256SUMS lists no files.\n";
// A failure is logged as this line followed by one ERROR! line. It is a std::string so that the
// cases can append literals to it.
const std::string kFailed = "Verifying package...FAILED!\n";

// A package of "abc" in bfa_boot_fw and in "boot image", an empty
// noioctl/bcu, a link to bfa_boot_fw and a file no manifest lists.
class PackageCheckTest : public ::testing::Test {
 protected:
  // log_ is built from scratch_'s path, so scratch_ has to be declared before log_: members are
  // constructed in the order of their declaration.
  PackageCheckTest() : log_(scratch_.path()) {
    log_.set_silent(true);
    package_ = scratch_.dir() + "/package";
    mkdir(package_.c_str(), 0755);
    mkdir((package_ + "/noioctl").c_str(), 0755);
    // Each unnamed stream is closed at the end of its statement, so the contents are on disk
    // before any check reads them.
    std::ofstream(package_ + "/bfa_boot_fw") << "abc";
    std::ofstream(package_ + "/boot image") << "abc";
    std::ofstream(package_ + "/noioctl/bcu");
    std::ofstream(package_ + "/unlisted") << "anything";
    std::ofstream(package_ + "/tab\tname") << "abc";
    // The target is relative to the link's own directory, so it resolves inside the package
    // wherever the scratch directory lies.
    symlink("bfa_boot_fw", (package_ + "/link").c_str());
  }

  // What VerifyPackage logs for `manifest`; `goesOn` gets its verdict.
  std::string Verify(const std::string& manifest, bool* goesOn) {
    // Truncating replaces the manifest of the previous case. The stream writes the string's full
    // length, so NUL bytes and carriage returns arrive as given.
    std::ofstream(package_ + "/SHA256SUMS", std::ios::binary | std::ios::trunc) << manifest;
    // The log grows over all cases of a test, so the old length is taken first and only what this
    // check added is returned.
    std::string before = scratch_.Content();
    *goesOn = VerifyPackage(&log_, package_);
    return scratch_.Content().substr(before.size());
  }

  TestLog scratch_;
  CComponentLog log_;
  std::string package_;
};

struct ManifestCase {
  const char* what;
  std::string manifest;
  std::string logged;
};

TEST_F(PackageCheckTest, GoodManifestsAreVerified) {
  // The longest-line cases hit the limit exactly: 64 digest characters, 2 separators, 2 for "./"
  // and 11 for bfa_boot_fw make 79, and slashes fill the rest. Repeated slashes count as one in a
  // path, so the file is still found. The variant with a carriage return shows that the line end
  // is not counted.
  const ManifestCase cases[] = {
      {"plain", kAbc + "  bfa_boot_fw\n" + kEmpty + "  noioctl/bcu\n", kDone},
      {"line ends, markers and letter case",
       "\r\n" + kAbcUpper + " *bfa_boot_fw\r\n\n" + kAbc + "  boot image\r\n" + kEmpty +
           "  noioctl/bcu",
       kDone},
      {"carriage return at the end of the file", kAbc + "  bfa_boot_fw\r", kDone},
      {"a link to a listed file", kAbc + "  link\n", kDone},
      {"longest line", kAbc + "  ./" + std::string(kManifestLineLimit - 79, '/') + "bfa_boot_fw\n",
       kDone},
      {"longest line before a carriage return",
       kAbc + "  ./" + std::string(kManifestLineLimit - 79, '/') + "bfa_boot_fw\r\n", kDone},
  };
  for (const ManifestCase& c : cases) {
    // Starts as the opposite of the expected verdict, so a result that was never stored would
    // show.
    bool goesOn = false;
    EXPECT_EQ(c.logged, Verify(c.manifest, &goesOn)) << c.what;
    EXPECT_TRUE(goesOn) << c.what;
  }
}

TEST_F(PackageCheckTest, FirstBadEntryIsNamed) {
  const std::string mismatch = " does not match its checksum.\n";
  const ManifestCase cases[] = {
      {"changed file", kAbc + "  bfa_boot_fw\n" + kAbc + "  noioctl/bcu\n",
       kFailed + "ERROR! : Package file noioctl/bcu" + mismatch},
      {"changed file on a last line without a line end",
       kAbc + "  bfa_boot_fw\n" + kAbc + "  noioctl/bcu",
       kFailed + "ERROR! : Package file noioctl/bcu" + mismatch},
      {"changed file after a line longer than the buffer's reads",
       std::string(100000, '\n') + kAbc + "  noioctl/bcu",
       kFailed + "ERROR! : Package file noioctl/bcu" + mismatch},
      {"blank in the name", kEmpty + "  boot image\n",
       kFailed + "ERROR! : Package file boot image" + mismatch},
      {"missing file", kAbc + "  gone\n", kFailed + "ERROR! : Package file gone is missing.\n"},
      {"directory", kAbc + "  noioctl\n", kFailed + "ERROR! : Package file noioctl is missing.\n"},
      {"dot", kAbc + "  .\n", kFailed + "ERROR! : Package file . is missing.\n"},
      {"file read as a directory", kAbc + "  bfa_boot_fw/\n",
       kFailed + "ERROR! : Package file bfa_boot_fw/ is missing.\n"},
      // Lines are counted from 1, empty ones and those before included.
      {"unusable line", "\n\r\n" + kAbc + "  bfa_boot_fw\r\nnot a checksum line\n",
       kFailed + "ERROR! : Package manifest line 4 cannot be used.\n"},
      {"parent directory", kAbc + "  bfa_boot_fw\n" + kAbc + "  ../x\n",
       kFailed + "ERROR! : Package manifest line 2 cannot be used.\n"},
      {"absolute name", kAbc + "  /etc/passwd\n",
       kFailed + "ERROR! : Package manifest line 1 cannot be used.\n"},
      {"empty name", kAbc + "  \r\n", kFailed + "ERROR! : Package manifest line 1 cannot be used.\n"},
      {"blanks only", "   \n", kFailed + "ERROR! : Package manifest line 1 cannot be used.\n"},
      {"line one byte too long",
       kAbc + "  bfa_boot_fw\n" + kAbc + "  ./" + std::string(kManifestLineLimit - 78, '/') +
           "bfa_boot_fw\n",
       kFailed + "ERROR! : Package manifest line 2 cannot be used.\n"},
      {"line far too long on the last line",
       kAbc + "  bfa_boot_fw\n" + kAbc + "  " + std::string(200000, 'x'),
       kFailed + "ERROR! : Package manifest line 2 cannot be used.\n"},
      // Control bytes of a name reach the console only as text.
      {"control bytes in a name", kAbc + "  \x1b[2J\rgone\x7f\x01\n",
       kFailed + "ERROR! : Package file \\x1b[2J\\x0dgone\\x7f\\x01 is missing.\n"},
      {"control bytes in a changed file's name", kEmpty + "  tab\tname\n",
       kFailed + "ERROR! : Package file tab\\x09name" + mismatch},
      // A manifest that lists nothing vouches for nothing.
      {"empty manifest", "", kFailed + kNoFiles},
      {"only empty lines", "\n\r\n\n", kFailed + kNoFiles},
      {"NUL byte", kAbc + "  bfa_boot_fw\n" + kAbc + "  bfa" + std::string(1, '\0') + "_boot_fw\n",
       kFailed + "ERROR! : Package manifest line 2 cannot be used.\n"},
      // The walk stops at the first bad line, whichever kind it is.
      {"missing before unusable", kAbc + "  gone\nnot a line\n",
       kFailed + "ERROR! : Package file gone is missing.\n"},
      {"unusable before missing", "not a line\n" + kAbc + "  gone\n",
       kFailed + "ERROR! : Package manifest line 1 cannot be used.\n"},
  };
  for (const ManifestCase& c : cases) {
    bool goesOn = true;
    EXPECT_EQ(c.logged, Verify(c.manifest, &goesOn)) << c.what;
    EXPECT_FALSE(goesOn) << c.what;
  }
}

TEST_F(PackageCheckTest, ManifestThatCannotBeRead) {
  const std::string manifest = package_ + "/SHA256SUMS";
  const std::string expected = kFailed + "ERROR! : Package manifest SHA256SUMS cannot be read.\n";
  // A directory under the manifest's name exists but cannot be read as a file. VerifyPackage is
  // called directly because Verify would first write a manifest of its own.
  ASSERT_EQ(0, mkdir(manifest.c_str(), 0755));
  EXPECT_FALSE(VerifyPackage(&log_, package_));
  EXPECT_EQ(expected, scratch_.Content());

  ASSERT_EQ(0, rmdir(manifest.c_str()));
  // A dangling link is still an entry in the directory. It must count as an unreadable manifest,
  // not as a missing one, which would let the run go on.
  ASSERT_EQ(0, symlink("nowhere", manifest.c_str()));
  EXPECT_FALSE(VerifyPackage(&log_, package_));
  // The log is not cleared between the two calls, so the same message stands in it twice.
  EXPECT_EQ(expected + expected, scratch_.Content());
}

TEST_F(PackageCheckTest, WithoutManifestNothingIsLogged) {
  // The fixture writes no manifest; only Verify does. A package without one is accepted in
  // silence, unlike one whose manifest is empty.
  EXPECT_TRUE(VerifyPackage(&log_, package_));
  EXPECT_EQ("", scratch_.Content());
}

}  // namespace

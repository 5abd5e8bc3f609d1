// SHA-256 of package files: known digests across read buffers, and what
// counts as no regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "package/file_digest.h"
#include "test_support.h"

namespace {

TEST(FileDigestTest, KnownDigests) {
  TestLog scratch;
  struct Case {
    std::string content;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Many times the read buffer.
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  std::string path = scratch.dir() + "/file";
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    std::string digest;
    EXPECT_EQ(kDigestDone, Sha256OfRegularFile(path, &digest));
    EXPECT_EQ(c.digest, digest);
  }
}

TEST(FileDigestTest, OnlyRegularFilesAreRead) {
  TestLog scratch;
  const std::string dir = scratch.dir();
  std::ofstream(dir + "/regular") << "abc";
  ASSERT_EQ(0, symlink("regular", (dir + "/link").c_str()));
  ASSERT_EQ(0, symlink("nowhere", (dir + "/dangling").c_str()));
  ASSERT_EQ(0, mkfifo((dir + "/fifo").c_str(), 0600));
  ASSERT_EQ(0, mkdir((dir + "/directory").c_str(), 0700));

  std::string digest;
  // A link to a regular file is read through.
  EXPECT_EQ(kDigestDone, Sha256OfRegularFile(dir + "/link", &digest));
  for (const char* name : {"dangling", "fifo", "directory", "absent", "regular/x"}) {
    EXPECT_EQ(kDigestNoRegularFile, Sha256OfRegularFile(dir + "/" + name, &digest)) << name;
  }
}

}  // namespace

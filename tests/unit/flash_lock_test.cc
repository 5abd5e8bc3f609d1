// The lock that keeps a second flash off the host.
#include "os/flash_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "components/flash_engine.h"
#include "test_support.h"

namespace {

TEST(FlashLockTest, LivesBesideTheLog) {
  EXPECT_EQ("/var/tesk/flash.lock", FlashLockPath("/var/tesk/Component.log"));
  EXPECT_EQ("/flash.lock", FlashLockPath("/Component.log"));
  EXPECT_EQ("flash.lock", FlashLockPath("Component.log"));
}

TEST(FlashLockTest, OneHolderAtATimeAndTheFileStays) {
  TestLog dir;
  std::string path = dir.dir() + "/flash.lock";
  {
    FlashLock first;
    ASSERT_EQ(FlashLock::kTaken, first.Take(path));
    // Another open of the file is another holder, even in this process.
    FlashLock second;
    EXPECT_EQ(FlashLock::kBusy, second.Take(path));
  }
  FlashLock after;
  EXPECT_EQ(FlashLock::kTaken, after.Take(path));
  struct stat status;
  EXPECT_EQ(0, stat(path.c_str(), &status));
}

TEST(FlashLockTest, UnusableFileIsNoHolder) {
  TestLog dir;
  std::string asDirectory = dir.dir() + "/flash.lock";
  ASSERT_EQ(0, mkdir(asDirectory.c_str(), 0755));
  for (const std::string& path : {dir.dir() + "/missing/flash.lock", asDirectory}) {
    FlashLock lock;
    EXPECT_EQ(FlashLock::kUnavailable, lock.Take(path)) << path;
  }
}

TEST(FlashLockTest, ToolsDoNotInheritTheLock) {
  TestLog dir;
  std::string path = dir.dir() + "/flash.lock";
  FlashLock lock;
  ASSERT_EQ(FlashLock::kTaken, lock.Take(path));
  std::string command =
      "for f in /proc/$$/fd/*; do [ \"$(readlink \"$f\")\" != '" + path + "' ] || exit 1; done";
  EXPECT_EQ(0, ShellExitCode(command));
  // The check itself finds an open lock file.
  EXPECT_EQ(1, ShellExitCode("exec 7<'" + path + "'; " + command));
}

}  // namespace

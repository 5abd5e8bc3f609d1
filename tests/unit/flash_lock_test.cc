// The lock that keeps a second flash off the host.
#include "os/flash_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "components/flash_engine.h"
#include "os/run_command.h"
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

mode_t ModeOf(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(FlashLockTest, OnlyItsOwnerMayOpenTheFile) {
  TestLog dir;
  std::string created = dir.dir() + "/created.lock";
  std::string existing = dir.dir() + "/existing.lock";
  std::ofstream(existing) << "";
  ASSERT_EQ(0, chmod(existing.c_str(), 0666));
  for (const std::string& path : {created, existing}) {
    FlashLock lock;
    EXPECT_EQ(FlashLock::kTaken, lock.Take(path)) << path;
    EXPECT_EQ(0600u, ModeOf(path)) << path;
    // Clear of the descriptors a shell redirects for the tools.
    EXPECT_LE(10, lock.descriptor()) << path;
  }
}

// What stands where the lock should be goes aside, and the lock is taken
// on a fresh file: nothing another user planted can keep the lock off.
TEST(FlashLockTest, UnusableFileIsMovedAsideAndReplaced) {
  TestLog dir;
  std::string target = dir.dir() + "/target";
  std::ofstream(target) << "";
  const std::vector<std::pair<std::string, std::string>> plants = {
      {"mkdir", "directory.lock"}, {"mkfifo", "fifo.lock"}, {"link", "link.lock"},
      {"dangling", "dangling.lock"}, {"foreign", "foreign.lock"}};
  for (const auto& plant : plants) {
    std::string path = dir.dir() + "/" + plant.second;
    if (plant.first == "mkdir") {
      ASSERT_EQ(0, mkdir(path.c_str(), 0755));
    } else if (plant.first == "mkfifo") {
      ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    } else if (plant.first == "link") {
      ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
    } else if (plant.first == "dangling") {
      ASSERT_EQ(0, symlink((dir.dir() + "/nowhere").c_str(), path.c_str()));
    } else {
      std::ofstream(path) << "";
      ASSERT_EQ(0, chown(path.c_str(), geteuid() + 1, getegid()));
    }
    FlashLock lock;
    EXPECT_EQ(FlashLock::kTaken, lock.Take(path)) << path;
    struct stat status;
    ASSERT_EQ(0, lstat(path.c_str(), &status)) << path;
    EXPECT_TRUE(S_ISREG(status.st_mode) && status.st_uid == geteuid()) << path;
    EXPECT_EQ(0600u, status.st_mode & 07777) << path;
    std::string listing = RunCommand("ls " + dir.dir());
    EXPECT_NE(std::string::npos, listing.find(plant.second + ".unusable-")) << listing;
  }
  // Nothing was created through the dangling link, nor changed through the other.
  EXPECT_EQ(0u, ModeOf(dir.dir() + "/nowhere"));
  EXPECT_EQ(0644u, ModeOf(target));
}

// Only a lock that cannot be made at all leaves the run without one.
TEST(FlashLockTest, LockThatCannotBeMadeIsNoHolderAndNoWait) {
  TestLog dir;
  std::string planted = dir.dir() + "/flash.lock";
  ASSERT_EQ(0, mkdir(planted.c_str(), 0755));
  // Another run repairing the lock in this directory, for longer than
  // this one waits.
  HeldDirectoryLock repairing(dir.dir());
  ASSERT_TRUE(repairing.held());
  for (const std::string& path : {dir.dir() + "/missing/flash.lock", planted}) {
    FlashLock lock;
    EXPECT_EQ(FlashLock::kUnavailable, lock.Take(path)) << path;
    EXPECT_EQ(-1, lock.descriptor()) << path;
  }
}

TEST(FlashLockTest, OnlyTheFirstTakeTries) {
  TestLog dir;
  std::string path = dir.dir() + "/flash.lock";
  FlashLock lock;
  {
    FlashLock holder;
    ASSERT_EQ(FlashLock::kTaken, holder.Take(path));
    EXPECT_FALSE(lock.tried());
    EXPECT_EQ(FlashLock::kBusy, lock.Take(path));
    EXPECT_TRUE(lock.tried());
  }
  EXPECT_EQ(FlashLock::kBusy, lock.Take(path));
  EXPECT_EQ(-1, lock.descriptor());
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

TEST(FlashLockTest, PassedDescriptorKeepsTheLockPastTheComponent) {
  TestLog dir;
  std::string path = dir.dir() + "/flash.lock";
  std::string release = dir.dir() + "/release";
  std::string ended = dir.dir() + "/ended";
  std::ofstream(release) << "";
  // The tool's child outlives the tool's shell and the lock object both.
  // Descriptors 0 to 9 are redirected, as the tools' are.
  std::string tool = "exec 3>/dev/null 9>/dev/null; ( while [ -e " + release +
                     " ]; do sleep 0.05; done; : >" + ended + " ) &";
  {
    FlashLock lock;
    ASSERT_EQ(FlashLock::kTaken, lock.Take(path));
    EXPECT_EQ(0, ShellExitCode(tool, lock.descriptor()));
  }
  FlashLock during;
  EXPECT_EQ(FlashLock::kBusy, during.Take(path));
  ASSERT_EQ(0, remove(release.c_str()));
  for (int polls = 0; polls < 600 && ModeOf(ended) == 0; ++polls) usleep(50 * 1000);
  ASSERT_NE(0u, ModeOf(ended));
  // The marker is written just before the child ends; wait for its exit.
  bool taken = false;
  for (int polls = 0; polls < 600 && !taken; ++polls) {
    FlashLock after;
    taken = after.Take(path) == FlashLock::kTaken;
    if (!taken) usleep(50 * 1000);
  }
  EXPECT_TRUE(taken);
}

}  // namespace

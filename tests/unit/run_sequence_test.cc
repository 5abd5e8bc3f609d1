// The command line and the run sequence, on a component whose discovery,
// document and flash are scripted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "entry/entry.h"
#include "base/base_cmp.h"
#include "os/flash_lock.h"
#include "test_support.h"

namespace {

// Compared byte for byte with the captured console output, so a change to the program's usage text
// must be made here too.
const char kUsage[] =
    "CPXXXXXX.rvpak [options]\n"
    "    options\n"
    "    --------------------------\n"
    "    /f = Force the installation\n"
    "    /s = Execute silently\n"
    "    /d [path] = Perform self-discovery and output to [path]\n";

// An array rather than a pointer, because VerifiedPackageRunsAsUsual uses sizeof to cut this line
// off the front of kLoaded.
const char kSeparator[] = "---------------------------------------------------\n";

bool Ignored(int signal) {
  // A null new action makes sigaction report the current disposition without changing it.
  struct sigaction current;
  sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

// Replaces the three steps that would touch hardware or write the document, and leaves parsing,
// logging and locking to CBaseCmp. Tests set the public fields before a run and read the counters
// afterwards, which shows whether a step was reached as well as what it returned.
class ScriptedComponent : public CBaseCmp {
 public:
  explicit ScriptedComponent(const std::string& logPath) : CBaseCmp(logPath) {}

  bool DiscoverDevices() override {
    ++discoverCalls;
    // As the Emulex component does before it unpacks its kit.
    if (lockInDiscovery && !TakeFlashLock()) return false;
    // Returning false ends the run with status 7. That differs from returning true with no
    // devices, which lets the run go on to its own notice or error.
    if (!adaptersFound) return false;
    // Each inner list becomes one device, and each action in it one firmware item. The devices are
    // appended, so a second discovery on the same component would list them twice.
    for (const std::vector<const wchar_t*>& actions : deviceActions) {
      DeviceRecord device;
      for (const wchar_t* action : actions) {
        FirmwareItem item;
        item.action = action;
        device.fw_items.push_back(item);
      }
      discoveryInfo.devices.push_back(device);
    }
    return true;
  }
  bool WriteDiscoveryXml() override {
    ++writeCalls;
    return writeSucceeds;
  }
  int Flash() override {
    ++flashCalls;
    // Sampled here because the shield is gone again by the time RunComponent returns.
    flashShielded = Ignored(SIGHUP) && Ignored(SIGINT) && Ignored(SIGQUIT) && Ignored(SIGTERM);
    FlashLock other;
    // A second lock object finds the path busy even within the same process, so kBusy here means
    // that the running component already holds the lock.
    flashLocked = other.Take(FlashLockPath(log.path())) == FlashLock::kBusy;
    return flashResult;
  }

  bool adaptersFound = true;
  bool lockInDiscovery = false;
  std::vector<std::vector<const wchar_t*>> deviceActions;
  bool writeSucceeds = true;
  int flashResult = 1;
  int discoverCalls = 0, writeCalls = 0, flashCalls = 0;
  bool flashShielded = false, flashLocked = false;
};

// Runs in a package directory of its own that holds an empty catalogue.
class RunSequenceTest : public ::testing::Test {
 protected:
  // log_ must stay declared before component_: members are built in declaration order, and the
  // component needs the log's path. Destruction runs in reverse, so the component and its lock go
  // before the directory is removed.
  RunSequenceTest() : component_(log_.path()) {
    getcwd(previous_, sizeof(previous_));
    package_ = log_.dir() + "/package";
    mkdir(package_.c_str(), 0755);
    // The run finds its catalogue through the working directory. kCatalogueDigest covers exactly
    // these bytes, line break included, so any edit here needs a new digest.
    std::ofstream(package_ + "/reference.xml") << "<pelorus_fchba_reference/>\n";
    chdir(package_.c_str());
  }
  // The body runs before the members are destroyed, so the process has left the temporary
  // directory when log_ deletes it.
  ~RunSequenceTest() override { chdir(previous_); }

  // Takes the arguments by value because argv needs writable characters. The program name goes in
  // before any pointer is taken, since the insertion may move the strings. stdout_ holds just the
  // latest run, while the log file keeps growing across runs.
  int RunWith(std::vector<std::string> args) {
    args.insert(args.begin(), "fchba-update");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    testing::internal::CaptureStdout();
    int status = RunComponent(&component_, static_cast<int>(argv.size()), argv.data());
    stdout_ = testing::internal::GetCapturedStdout();
    return status;
  }

  std::string LockPath() const { return FlashLockPath(log_.path()); }
  // The directory part of the log path, which the tests lock to stand in for another run that is
  // replacing the lock file.
  std::string LogDirectory() const { return log_.path().substr(0, log_.path().rfind('/')); }

  TestLog log_;
  ScriptedComponent component_;
  std::string package_;
  std::string stdout_;
  char previous_[4096] = {};
};

// What a run writes up to the start of discovery when its package has no SHA256SUMS file.
const std::string kLoaded = std::string(kSeparator) + "Loading references...done.\nPerforming discovery...\n";

TEST_F(RunSequenceTest, UsageOnRequest) {
  // The help option comes first, so the missing path after "/d" is not reported: the status is 3
  // rather than 7.
  EXPECT_EQ(3, RunWith({"/h", "/d"}));
  EXPECT_EQ(kUsage, stdout_);
  EXPECT_EQ("", log_.Content());
  EXPECT_EQ(0, component_.discoverCalls);
}

TEST_F(RunSequenceTest, UsageWinsOverSilentAndKeepsEarlierFlags) {
  EXPECT_EQ(3, RunWith({"-s", "/f", "-h"}));
  EXPECT_EQ(kUsage, stdout_);
  std::vector<char*> argv = {const_cast<char*>("fchba-update"), const_cast<char*>("-s"),
                             const_cast<char*>("/f"), const_cast<char*>("-h")};
  RunOptions options;
  testing::internal::CaptureStdout();
  // The parser itself returns 2 for a usage request, and RunComponent turns that into exit status
  // 3. Options read before "-h" stay set.
  EXPECT_EQ(2, CBaseCmp::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &options));
  EXPECT_EQ(kUsage, testing::internal::GetCapturedStdout());
  EXPECT_TRUE(options.silent);
  EXPECT_TRUE(options.force);
}

TEST_F(RunSequenceTest, DiscoveryOptionWithoutPathIsAParseError) {
  // In the second case the first "/d" takes the second as its path, but the second is then read as
  // an option as well and has no path left.
  for (std::vector<std::string> args : {std::vector<std::string>{"/d"}, {"/d", "/d"}, {"/s", "-d"}}) {
    EXPECT_EQ(7, RunWith(args));
    EXPECT_EQ(std::string(kUsage) + "ERROR! : Failed to parse command line\n", stdout_);
  }
  EXPECT_EQ("", log_.Content());
}

TEST_F(RunSequenceTest, PathAfterDiscoveryOptionIsAlsoReadAsAnOption) {
  // "/d" does not skip the argument it takes as its path. "/s" is therefore both the output path
  // and the silent switch, which is why the console stays empty.
  EXPECT_EQ(3, RunWith({"/d", "/s"}));
  EXPECT_EQ("/s", component_.options().discoveryPath);
  EXPECT_TRUE(component_.options().discover);
  EXPECT_TRUE(component_.options().silent);
  EXPECT_EQ("", stdout_);
}

TEST_F(RunSequenceTest, OptionsTable) {
  // The first row shows that unknown, upper-case, double-dash and prefixless arguments are passed
  // over without an error. The next two show that e and g set force just as f does. In the last
  // row the later path wins.
  struct {
    std::vector<std::string> args;
    bool silent, discover, force;
    std::string path;
  } cases[] = {
      {{"/x", "/F", "--force", "/S", "s"}, false, false, false, ""},
      {{"/e"}, false, false, true, ""},
      {{"-g"}, false, false, true, ""},
      {{"-f", "/f"}, false, false, true, ""},
      {{"/d", "a.xml", "-d", "b.xml"}, false, true, false, "b.xml"},
  };
  for (auto& c : cases) {
    std::vector<char*> argv = {const_cast<char*>("fchba-update")};
    for (std::string& arg : c.args) argv.push_back(&arg[0]);
    RunOptions options;
    EXPECT_EQ(1, CBaseCmp::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &options));
    EXPECT_EQ(c.silent, options.silent);
    EXPECT_EQ(c.discover, options.discover);
    EXPECT_EQ(c.force, options.force);
    EXPECT_EQ(c.path, options.discoveryPath);
  }
}

TEST_F(RunSequenceTest, FlashesWhenAnUpgradeIsDue) {
  // One upgrade among the items is enough, even as the second item of the second device.
  component_.deviceActions = {{L"rewrite"}, {L"downgrade", L"upgrade"}};
  component_.flashResult = 1;
  EXPECT_EQ(1, RunWith({}));
  std::string expected = kLoaded + "Performing flash -- DO NOT INTERRUPT!\nFlash complete [1]\n";
  EXPECT_EQ(expected, log_.Content());
  EXPECT_EQ(expected, stdout_);
}

TEST_F(RunSequenceTest, SilentRunWritesOnlyTheLog) {
  component_.deviceActions = {{L"upgrade"}};
  // The flash result becomes the exit status unchanged. Here it equals the status of a failed run,
  // yet the log still reports the flash as complete.
  component_.flashResult = 7;
  EXPECT_EQ(7, RunWith({"/s"}));
  EXPECT_EQ("", stdout_);
  EXPECT_EQ(kLoaded + "Performing flash -- DO NOT INTERRUPT!\nFlash complete [7]\n", log_.Content());
}

TEST_F(RunSequenceTest, NothingToDoWithoutForce) {
  // Without force, none of these three actions counts as a reason to flash.
  component_.deviceActions = {{L"rewrite"}, {L"downgrade"}, {L"unknown"}};
  EXPECT_EQ(3, RunWith({}));
  EXPECT_EQ(kLoaded + "NOTICE : No operation was done.\n", log_.Content());
  EXPECT_EQ(0, component_.flashCalls);
}

TEST_F(RunSequenceTest, ForceFlashesRewritesAndDowngrades) {
  component_.deviceActions = {{L"rewrite"}, {L"downgrade"}};
  component_.flashResult = 12;
  EXPECT_EQ(12, RunWith({"/f"}));
  EXPECT_EQ(kLoaded + "Performing flash -- DO NOT INTERRUPT!\nFlash complete [12]\n", log_.Content());
}

TEST_F(RunSequenceTest, EmptyDeviceListGivesNoticeOrHardwareError) {
  EXPECT_EQ(3, RunWith({}));
  EXPECT_EQ(kLoaded + "NOTICE : No operation was done.\n", log_.Content());
  // A second component on the same log path appends to the first run's text, so the expected log
  // below holds both runs. Force changes the message for an empty device list, but the status
  // stays 3.
  ScriptedComponent forced(log_.path());
  std::vector<char*> argv = {const_cast<char*>("x"), const_cast<char*>("/f")};
  testing::internal::CaptureStdout();
  EXPECT_EQ(3, RunComponent(&forced, 2, argv.data()));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(kLoaded + "NOTICE : No operation was done.\n" + kLoaded +
                "ERROR! : No supported hardware was found.\n",
            log_.Content());
  EXPECT_EQ(0, forced.flashCalls);
}

TEST_F(RunSequenceTest, SelfDiscoveryNeverFlashes) {
  component_.deviceActions = {{L"upgrade"}};
  // "/d" takes precedence over "/f", even with an upgrade due.
  EXPECT_EQ(3, RunWith({"/d", "out.xml", "/f"}));
  EXPECT_EQ(kLoaded + "Generating self-discovery XML...done.\n", log_.Content());
  EXPECT_EQ(1, component_.writeCalls);
  EXPECT_EQ(0, component_.flashCalls);
}

TEST_F(RunSequenceTest, FailedDocumentKeepsStatus) {
  component_.writeSucceeds = false;
  // The failure shows only in the text; the status is the same 3 as for a document that was
  // written.
  EXPECT_EQ(3, RunWith({"/d", "out.xml"}));
  EXPECT_EQ(kLoaded + "Generating self-discovery XML...FAILED!\ndone.\n", log_.Content());
}

TEST_F(RunSequenceTest, NoAdaptersEndsAfterDiscovery) {
  component_.adaptersFound = false;
  // Discovery returning false adds no message of its own, so the log stops at the discovery line.
  EXPECT_EQ(7, RunWith({"/d", "out.xml"}));
  EXPECT_EQ(kLoaded, log_.Content());
  EXPECT_EQ(0, component_.writeCalls);
}

TEST_F(RunSequenceTest, MissingCatalogueFails) {
  // The fixture has already made the package the working directory, so the run looks for the
  // catalogue there and stops before discovery.
  remove((package_ + "/reference.xml").c_str());
  EXPECT_EQ(7, RunWith({"/d", "out.xml"}));
  EXPECT_EQ(std::string(kSeparator) + "Loading references...FAILED!\n", log_.Content());
  EXPECT_EQ(0, component_.discoverCalls);
}

// The digest of the catalogue every test's package holds.
const char kCatalogueDigest[] = "41b7b5b2bffb7e53b682b24a7fc5d107cb73b2a8c0adc13eb9360f4d06c13017";

TEST_F(RunSequenceTest, VerifiedPackageRunsAsUsual) {
  // Writing this manifest is what brings in the verification step; packages without one log no
  // such line.
  std::ofstream("SHA256SUMS") << kCatalogueDigest << "  reference.xml\n";
  component_.deviceActions = {{L"upgrade"}};
  EXPECT_EQ(1, RunWith({}));
  // The verification line falls between the separator and the rest of kLoaded. sizeof counts the
  // closing NUL, hence the minus one.
  std::string expected = std::string(kSeparator) + "Verifying package...done.\n" +
                         kLoaded.substr(sizeof(kSeparator) - 1) +
                         "Performing flash -- DO NOT INTERRUPT!\nFlash complete [1]\n";
  EXPECT_EQ(expected, log_.Content());
  EXPECT_EQ(expected, stdout_);
}

TEST_F(RunSequenceTest, FailedPackageCheckEndsTheRunFirst) {
  // The first entry matches and the second names a file that is not there, so one good entry does
  // not carry the check. Force does not override it either.
  std::ofstream("SHA256SUMS") << kCatalogueDigest << "  reference.xml\n"
                              << kCatalogueDigest << "  bfa_boot_fw\n";
  component_.deviceActions = {{L"upgrade"}};
  for (std::vector<std::string> args : {std::vector<std::string>{"/f"}, {"/d", "out.xml"}}) {
    EXPECT_EQ(7, RunWith(args));
  }
  std::string once = std::string(kSeparator) + "Verifying package...FAILED!\n" +
                     "ERROR! : Package file bfa_boot_fw is missing.\n";
  EXPECT_EQ(once + once, log_.Content());
  EXPECT_EQ(0, component_.discoverCalls);
  EXPECT_EQ(0, component_.writeCalls);
  EXPECT_EQ(0, component_.flashCalls);
}

// A log that cannot be written changes nothing: the check still stops the
// run, and the console still shows why.
TEST_F(RunSequenceTest, FailedPackageCheckWithoutALogFile) {
  // A plain file where the log path needs a directory makes each attempt to open the log fail.
  std::ofstream("not-a-directory");
  ScriptedComponent component(package_ + "/not-a-directory/Component.log");
  std::ofstream("SHA256SUMS") << "garbage\n";
  std::vector<char*> argv = {const_cast<char*>("x")};
  testing::internal::CaptureStdout();
  EXPECT_EQ(7, RunComponent(&component, 1, argv.data()));
  std::string out = testing::internal::GetCapturedStdout();
  const std::string failure = "ERROR : Unable to write to log file\n";
  // Four pieces of text are written, and each reaches the console followed by its own log failure
  // line, even in the middle of the "Verifying package..." line.
  EXPECT_EQ(std::string(kSeparator) + failure + "Verifying package..." + failure + "FAILED!\n" +
                failure + "ERROR! : Package manifest line 1 cannot be used.\n" + failure,
            out);
  EXPECT_EQ(0, component.discoverCalls);
}

TEST_F(RunSequenceTest, FlashRunsLockedAndShieldedThenBothGo) {
  component_.deviceActions = {{L"upgrade"}};
  struct sigaction handled = {};
  // A handler of its own, neither default nor ignored, tells a true restore from a mere reset to
  // the default.
  handled.sa_handler = [](int) {};
  struct sigaction before;
  sigaction(SIGTERM, &handled, &before);

  EXPECT_EQ(1, RunWith({}));

  EXPECT_TRUE(component_.flashShielded);
  EXPECT_TRUE(component_.flashLocked);
  // The dispositions found before the flash are back; the lock goes only
  // with the component, at the end of the process.
  struct sigaction after;
  // One call puts back the disposition from before the test and fetches the one the run left
  // behind.
  sigaction(SIGTERM, &before, &after);
  EXPECT_EQ(handled.sa_handler, after.sa_handler);
  // Holds only if the test program was not itself started with these signals ignored, since the
  // shield restores what it found.
  EXPECT_FALSE(Ignored(SIGHUP));
  EXPECT_FALSE(Ignored(SIGINT));
  FlashLock next;
  EXPECT_EQ(FlashLock::kBusy, next.Take(LockPath()));
}

TEST_F(RunSequenceTest, LockGoesWithTheComponent) {
  {
    // The inner block ends this component's life, so the lock can be tried once its owner is gone.
    ScriptedComponent flashing(log_.path());
    flashing.deviceActions = {{L"upgrade"}};
    std::vector<char*> argv = {const_cast<char*>("x")};
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, RunComponent(&flashing, 1, argv.data()));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(flashing.flashLocked);
  }
  FlashLock next;
  EXPECT_EQ(FlashLock::kTaken, next.Take(LockPath()));
}

TEST_F(RunSequenceTest, AnotherFlashInProgressEndsTheRunBeforeTheFlash) {
  component_.deviceActions = {{L"upgrade"}};
  FlashLock held;
  // Held by the test throughout the run, in the role of another process that is flashing.
  ASSERT_EQ(FlashLock::kTaken, held.Take(LockPath()));

  EXPECT_EQ(7, RunWith({}));

  std::string expected = kLoaded + "ERROR! : Another flash is in progress.\n";
  EXPECT_EQ(expected, log_.Content());
  EXPECT_EQ(expected, stdout_);
  EXPECT_EQ(0, component_.flashCalls);
}

TEST_F(RunSequenceTest, FlashGoesOnWhenTheLockCannotBeHad) {
  component_.deviceActions = {{L"upgrade"}};
  // A directory cannot be opened as the lock file, and another run holds
  // the right to replace it for longer than this one waits.
  ASSERT_EQ(0, mkdir(LockPath().c_str(), 0755));
  HeldDirectoryLock repairing(LogDirectory());
  ASSERT_TRUE(repairing.held());

  EXPECT_EQ(1, RunWith({}));

  EXPECT_EQ(kLoaded +
                "WARNING! : The flash lock cannot be used; flashing without it.\n"
                "Performing flash -- DO NOT INTERRUPT!\nFlash complete [1]\n",
            log_.Content());
  // The probe inside Flash could not use the path either, and that result is distinct from kBusy.
  EXPECT_FALSE(component_.flashLocked);
}

TEST_F(RunSequenceTest, LockTakenInDiscoveryHoldsToTheEndAndSpeaksOnce) {
  component_.deviceActions = {{L"upgrade"}};
  component_.lockInDiscovery = true;
  // The flash step must reuse the lock from discovery: a fresh attempt would find the path busy
  // and end the run with status 7.
  EXPECT_EQ(1, RunWith({}));
  EXPECT_TRUE(component_.flashLocked);
  EXPECT_EQ(kLoaded + "Performing flash -- DO NOT INTERRUPT!\nFlash complete [1]\n", log_.Content());
}

TEST_F(RunSequenceTest, LockTakenInDiscoveryEndsARunBeforeItsDiscovery) {
  FlashLock held;
  ASSERT_EQ(FlashLock::kTaken, held.Take(LockPath()));
  component_.lockInDiscovery = true;
  // Self-discovery alone takes no lock, but a component that asks for it during discovery is still
  // stopped, before the document is written.
  EXPECT_EQ(7, RunWith({"/d", "out.xml"}));
  EXPECT_EQ(kLoaded + "ERROR! : Another flash is in progress.\n", stdout_);
  EXPECT_EQ(0, component_.writeCalls);
}

TEST_F(RunSequenceTest, UnusableLockTakenInDiscoveryWarnsOnce) {
  component_.deviceActions = {{L"upgrade"}};
  // Both discovery and the flash step now ask for the unusable lock. The first request still lets
  // discovery go on, and the second must not repeat the warning.
  component_.lockInDiscovery = true;
  ASSERT_EQ(0, mkdir(LockPath().c_str(), 0755));
  HeldDirectoryLock repairing(LogDirectory());
  ASSERT_TRUE(repairing.held());
  EXPECT_EQ(1, RunWith({}));
  EXPECT_EQ(kLoaded +
                "WARNING! : The flash lock cannot be used; flashing without it.\n"
                "Performing flash -- DO NOT INTERRUPT!\nFlash complete [1]\n",
            log_.Content());
}

TEST_F(RunSequenceTest, RunsThatDoNotFlashTakeNoLock) {
  component_.deviceActions = {{L"upgrade"}};
  EXPECT_EQ(3, RunWith({"/d", "out.xml"}));
  ScriptedComponent nothingToDo(log_.path());
  nothingToDo.deviceActions = {{L"rewrite"}};
  std::vector<char*> argv = {const_cast<char*>("x")};
  testing::internal::CaptureStdout();
  EXPECT_EQ(3, RunComponent(&nothingToDo, 1, argv.data()));
  testing::internal::GetCapturedStdout();

  struct stat status;
  // Taking the lock creates its file, so a missing file shows that neither run tried.
  EXPECT_NE(0, stat(LockPath().c_str(), &status));
}

}  // namespace

// The Brocade component: version reading, evaluation, kernel check and
// flashing with the simulated bcu builds.
#include "components/brocade/brocade_component.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "components/brocade/kernel_release.h"
#include "test_support.h"
#include "text/text.h"

namespace {

// Tests fill the adapters and the catalogue of `component_` directly and then call the step they
// are about, so no adapter has to be discovered first.
class BrocadeTest : public ::testing::Test {
 protected:
  BrocadeTest() : component_(log_.path()) { component_.log.set_silent(true); }

  // `pci` and `subsystem` are vendor and device run together: "16570013" with "16570022" matches
  // the catalogue id 1657.0013.1657.0022.
  void AddAdapter(const char* pci, const char* subsystem, const char* optionRom) {
    component_.adapters.push_back(AdapterWithIdentity(pci, subsystem, optionRom));
  }
  void AddCatalogueDevice(const wchar_t* deviceId, const wchar_t* model, const wchar_t* bios) {
    ReferenceDevice device;
    device.device_id = deviceId;
    device.model = model;
    device.bios = bios;
    device.duration = L"120";
    component_.catalogue.devices.push_back(device);
  }

  // The order matters: `component_` is constructed with the path of `log_`, so `log_` must be
  // declared first; it is then also destroyed last.
  TestLog log_;
  BrocadeComp::CComponent component_;
};

TEST_F(BrocadeTest, NormalizeVersionKeepsTheLastFourNumberRun) {
  struct {
    const wchar_t* raw;
    const wchar_t* normalized;
  } cases[] = {
      {L"BIOS 2.1.0.3", L"2.1.0.3"},
      {L"12.1.0.3", L"2.1.0.3"},
      {L"1.0.0.0 / 2.0.0.0", L"2.0.0.0"},
      {L"boot\ncode 3.0.3.0\n", L"3.0.3.0"},
      {L"3.0", L"3.0"},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.normalized, component_.NormalizeVersion(c.raw)) << c.raw;
}

TEST_F(BrocadeTest, ActionComparesCatalogueBiosWithNormalizedOptionRom) {
  struct {
    const wchar_t* bios;
    const char* optionRom;
    const wchar_t* action;
  } cases[] = {
      {L"3.0.3.0", "3.0.3.0", L"rewrite"},
      {L"3.1.0.0", "3.0.3.0", L"upgrade"},
      {L"2.3.0.0", "3.0.3.0", L"downgrade"},
      {L"3.0.10.0", "BIOS 3.0.9.0", L"upgrade"},
  };
  for (const auto& c : cases) {
    // One component serves all the cases, so adapters, catalogue and results of the previous one
    // have to go first.
    component_.catalogue.devices.clear();
    component_.adapters.clear();
    component_.discoveryInfo.devices.clear();
    AddCatalogueDevice(L"1657.0013.1657.0022", L"Brocade 8Gb", c.bios);
    AddAdapter("16570013", "16570022", c.optionRom);
    component_.EvaluateUpdates();
    // An assertion rather than an expectation, because the next line indexes the first record.
    ASSERT_EQ(1u, component_.discoveryInfo.devices.size()) << c.optionRom;
    EXPECT_EQ(c.action, component_.discoveryInfo.devices[0].fw_items[0].action) << c.optionRom;
  }
}

// The catalogue lists the 16Gb model first and the adapters the 8Gb one, so the expected order can
// only come from the adapters. The middle adapter, subsystem 1657:0099, has no catalogue entry and
// yields no record.
TEST_F(BrocadeTest, OneRecordPerKnownAdapterInAdapterOrder) {
  AddCatalogueDevice(L"1657.0017.1657.0014", L"Brocade 16Gb", L"3.2.3.0");
  AddCatalogueDevice(L"1657.0013.1657.0022", L"Brocade 8Gb", L"3.2.3.0");
  AddAdapter("16570013", "16570022", "3.0.3.0");
  AddAdapter("16570013", "16570099", "3.0.3.0");
  AddAdapter("16570017", "16570014", "3.2.3.0");

  component_.EvaluateUpdates();

  const auto& devices = component_.discoveryInfo.devices;
  ASSERT_EQ(2u, devices.size());
  EXPECT_EQ(L"1657.0013.1657.0022", devices[0].device_id);
  EXPECT_EQ(L"Brocade 8Gb", devices[0].product_id);
  EXPECT_EQ(L"1657.0017.1657.0014", devices[1].device_id);
  EXPECT_EQ(L"Brocade 16Gb", devices[1].product_id);
  ASSERT_EQ(1u, devices[0].fw_items.size());
  const FirmwareItem& item = devices[0].fw_items[0];
  EXPECT_EQ(L"Boot BIOS ROM", item.type);
  EXPECT_EQ(L"", item.firmware_id);
  EXPECT_EQ(L"3.2.3.0", item.version);
  EXPECT_EQ(L"3.0.3.0", item.active_version);
  EXPECT_EQ(L"upgrade", item.action);
  EXPECT_EQ(L"120", item.duration);
  EXPECT_EQ(L"", item.message);
  EXPECT_EQ(L"no", item.shared);
  EXPECT_EQ(L"rewrite", devices[1].fw_items[0].action);
  EXPECT_TRUE(devices[0].busnumber.empty() && devices[0].funcnumber.empty());
}

// The numbers count from left to right: 2.7.0 is newer than 2.6.32 although its last number is
// smaller. A release without three numbers, or with a letter in front, gives false.
TEST(BrocadeKernelTest, BuildWithoutIoctlFrom2632On) {
  struct {
    const char* release;
    bool noIoctl;
  } cases[] = {
      {"2.6.32-71.el6.x86_64", true},
      {"2.6.39", true},
      {"3.0.13-0.27-default", true},
      {"2.7.0", true},
      {"2.6.31", false},
      {"2.6.18-194.el5", false},
      {"2.4.21-4.ELsmp", false},
      {"1.9.99", false},
      {"2.6", false},
      {"v2.6.32", false},
      {"", false},
  };
  for (const auto& c : cases) {
    TestLog testLog;
    CComponentLog log(testLog.path());
    log.set_silent(true);
    EXPECT_EQ(c.noIoctl, BrocadeComp::KernelReleaseTakesNoIoctl(&log, c.release)) << c.release;
  }
}

TEST(BrocadeKernelTest, LogsTheReleaseOrWhyItCannotBeRead) {
  struct {
    const char* release;
    const char* logged;
  } cases[] = {
      {"2.6.32-71.el6.x86_64", "Kernel : 2  major : 6  minor : 32\n"},
      {"3.10.0\nextra", "Kernel : 3  major : 10  minor : 0\n"},
      {"2.6-custom", "uname -r: 2.6-custom is not in a proper format.\n"},
  };
  for (const auto& c : cases) {
    // A new log for each case, because the whole content is compared and must hold this case's
    // line alone.
    TestLog testLog;
    CComponentLog log(testLog.path());
    log.set_silent(true);
    BrocadeComp::KernelReleaseTakesNoIoctl(&log, c.release);
    EXPECT_EQ(c.logged, testLog.Content()) << c.release;
  }
}

// Flash runs in a copy of the sample package, with the log in the test's
// own directory.
class BrocadeFlashTest : public BrocadeTest {
 protected:
  // Flash starts the tool as ./bcu, so the test has to move into the package. The target does not
  // exist yet, which makes cp create it as the copy itself and not as a directory inside it.
  void SetUp() override {
    package_ = log_.dir() + "/package";
    std::string copy = "cp -a " FCHBA_SOURCE_DIR "/sim/package/brocade " + package_;
    ASSERT_EQ(0, system(copy.c_str()));
    ASSERT_NE(nullptr, getcwd(previous_, sizeof(previous_)));
    ASSERT_EQ(0, chdir(package_.c_str()));
  }
  // The working directory belongs to the whole process, so later tests would otherwise start in
  // this package.
  void TearDown() override { ASSERT_EQ(0, chdir(previous_)); }

  // The simulated tool takes its exit code from this file. The temporary stream closes at the end
  // of the statement, so the code is on disk before Flash starts.
  void SetToolExit(const std::string& code) { std::ofstream(package_ + "/bcu.exit") << code; }

  std::string package_;
  char previous_[4096] = {};
};

// A tool killed by SIGKILL is logged as 137, that is 128 + 9. The cases share one log, but each
// has its own code, so a line from an earlier case cannot satisfy a later check.
TEST_F(BrocadeFlashTest, ZeroGivesOneAndEverythingElseSeven) {
  struct {
    const char* toolExit;
    int exitCode;
    int result;
  } cases[] = {
      {"0", 0, 1}, {"1", 1, 7}, {"2", 2, 7}, {"255", 255, 7}, {"kill", 137, 7},
  };
  for (const auto& c : cases) {
    SetToolExit(c.toolExit);
    EXPECT_EQ(c.result, component_.Flash()) << c.toolExit;
    EXPECT_NE(std::string::npos,
              log_.Content().find("Flash Engine exit code: " + std::to_string(c.exitCode) + "\n"))
        << c.toolExit;
  }
}

TEST_F(BrocadeFlashTest, RunsTheKernelsBuildWithItsOutputInTheLog) {
  // Gives the source build a mode other than 0755, so that the mode checked at the end must have
  // been set by Flash and not merely copied.
  ASSERT_EQ(0, chmod("noioctl/bcu", 0777));

  EXPECT_EQ(1, component_.Flash());

  // The machine running the tests has a kernel newer than 2.6.32.
  EXPECT_EQ("noioctl boot --update bfa_boot_fw -a\n", ReadFile("bcu.calls"));
  std::string log = log_.Content();
  std::string::size_type kernel = log.find("Kernel : ");
  std::string::size_type executing =
      log.find("Executing flash engine: ./bcu boot --update bfa_boot_fw -a\n");
  std::string::size_type output = log.find("bcu (noioctl): boot code update");
  std::string::size_type error = log.find("bcu (noioctl): diagnostics on standard error\n");
  std::string::size_type exit = log.find("Flash Engine exit code: 0\n");
  // A text that is not found has the position npos, the largest value. Every position is required
  // to lie below `exit`, directly or through another, and `exit` itself is checked against npos,
  // so together these lines prove that all the texts are present. The order of the tool's two
  // streams is left open.
  EXPECT_LT(kernel, executing);
  EXPECT_LT(executing, output);
  EXPECT_LT(executing, error);
  EXPECT_LT(output, exit);
  EXPECT_LT(error, exit);
  EXPECT_NE(std::string::npos, exit);
  struct stat status;
  ASSERT_EQ(0, stat("bcu", &status));
  // The mask drops the file type and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(0755u, status.st_mode & 07777);
}

TEST_F(BrocadeFlashTest, MissingToolGivesSeven) {
  // Both builds go, so the result does not depend on which one the running kernel would select.
  // 127 is the shell's code for a command that is not found.
  ASSERT_EQ(0, system("rm -r noioctl ioctl"));
  EXPECT_EQ(7, component_.Flash());
  EXPECT_NE(std::string::npos, log_.Content().find("Flash Engine exit code: 127\n"));
}

}  // namespace

/*
 * Drives a CComponent through unpacking, discovery and flashing with a simulated kit, in a
 * temporary directory that is also the working directory. Component, kit and tests meet there
 * through relative paths: a test plants a listing or an exit code as a file, calls the component,
 * then compares discoveryInfo, the script on disk or the whole log. Flash needs PrepareFlashKit to
 * have run first, while DiscoverDevices unpacks the kit itself.
 */
#include "components/emulex/emulex_component.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"
#include "text/text.h"

namespace EmulexComp {
namespace {

const char kKitArchive[] = FCHBA_BINARY_DIR "/sim/package/emulex/elxflashStandalone-sim.zip";
const char kScript[] = "elxflashStandalone-sim/lx/elxflash.sh";

// Replaces the file's content. The temporary stream is closed at the end of the statement, so the
// text is written out before the caller runs anything that reads it.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A package directory in /tmp holding the simulated kit archive, made the
// working directory for the test; the component logs into it as well.
class EmulexPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/emulexpkgXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
    ASSERT_NE(nullptr, getcwd(oldCwd_, sizeof(oldCwd_)));
    ASSERT_EQ(0, system(("cp " + std::string(kKitArchive) + " " + dir_).c_str()));
    ASSERT_EQ(0, chdir(dir_.c_str()));
    logPath_ = dir_ + "/log/Component.log";
    component_.reset(new CComponent(logPath_));
    component_->log.set_silent(true);
  }
  // Undoes SetUp in reverse: the component goes before the directory holding its log, and the
  // process leaves that directory before it is removed.
  void TearDown() override {
    component_.reset();
    ASSERT_EQ(0, chdir(oldCwd_));
    ASSERT_EQ(0, system(("rm -rf " + dir_).c_str()));
  }

  std::string Log() const { return ReadFile(logPath_); }

  // Stores a copy and returns the stored entry for further changes. Make them before adding
  // another device, since growing the list may move its entries.
  ReferenceDevice& AddDevice(const wchar_t* deviceId, const wchar_t* firmware) {
    ReferenceDevice device;
    device.device_id = deviceId;
    device.model = std::wstring(L"model ") + deviceId;
    device.firmware = firmware;
    device.duration = L"120";
    component_->catalogue.devices.push_back(device);
    return component_->catalogue.devices.back();
  }

  std::string dir_;
  std::string logPath_;
  char oldCwd_[4096];
  std::unique_ptr<CComponent> component_;
};

// Five adapters are listed but three come out: LPe11002-M4 has no Firmware field and LPe1250 has
// no catalogue entry. Ids match without regard to case, and the result keeps the listing's
// spelling, with short ids padded, so fe becomes 00fe.
TEST_F(EmulexPackageTest, DiscoveryJudgesListedAdaptersAgainstCatalogue) {
  WriteFile("elxflash-listing.txt",
            "elxflash standalone (simulated kit)\n"
            "HBA=LPe16002-M6, PCI ID=E200, VID=10df, SSID=e20c, SVID=10df, "
            "Firmware=2.82A4, Boot Code=UB11.2a7, Status=OK\n"
            "HBA=LPe12002-M8, PCI ID=f100, VID=10df, SSID=f100, SVID=10df, "
            "Firmware=US2.02A4, Boot Code=UB5.12a0\n"
            "HBA=LPe12000, PCI ID=fe, VID=10df, SSID=fe, SVID=10df, Firmware=9, Boot Code=U\n"
            "HBA=LPe11002-M4, PCI ID=fd00, VID=10df, SSID=fd00, SVID=10df, Boot Code=UB2.82a4\n"
            "HBA=LPe1250, PCI ID=f015, VID=10df, SSID=f015, SVID=10df, Firmware=US1, Boot Code=U1"
            /* last line without a line end */);
  // No dot in the carried firmware: the listed dots are dropped. An empty
  // `bios` value means the package carries no boot code.
  ReferenceDevice& lpe16 = AddDevice(L"10df.e200.10df.e20c", L"282A4");
  lpe16.bios = L"";
  lpe16.biosFlag = 0;
  // No `bios` element at all still gives a boot code item.
  AddDevice(L"10DF.F100.10DF.F100", L"2.10A0");
  // Texts too short for their prefix: judged against empty versions.
  AddDevice(L"10df.00fe.10df.00fe", L"1.0").bios = L"2.0";

  ASSERT_TRUE(component_->DiscoverDevices());

  EXPECT_NE(std::string::npos, Log().find("Preparing the Emulex Kit...done\n")) << Log();
  EXPECT_TRUE(component_->adapters.empty());
  EXPECT_TRUE(component_->discoveryInfo.type.empty());

  struct Item {
    const wchar_t* type;
    const wchar_t* version;
    const wchar_t* active;
    const wchar_t* action;
    const wchar_t* shared;
  };
  // The action follows from carried against active version: equal once the dots are dropped (282A4
  // and 2.82A4) is a rewrite, 2.10A0 over 2.02A4 an upgrade, an empty carried version against
  // 5.12a0 a downgrade, and 1.0 over an empty active version an upgrade.
  struct Expected {
    const wchar_t* deviceId;
    std::vector<Item> items;
  } expected[] = {
      {L"10df.E200.10df.e20c", {{L"Firmware", L"282A4", L"282A4", L"rewrite", L"no"}}},
      {L"10df.f100.10df.f100",
       {{L"Firmware", L"2.10A0", L"2.02A4", L"upgrade", L"no"},
        {L"Boot BIOS ROM", L"", L"5.12a0", L"downgrade", L""}}},
      {L"10df.00fe.10df.00fe",
       {{L"Firmware", L"1.0", L"", L"upgrade", L"no"},
        {L"Boot BIOS ROM", L"2.0", L"", L"upgrade", L""}}},
  };
  const std::vector<DeviceRecord>& devices = component_->discoveryInfo.devices;
  ASSERT_EQ(std::size(expected), devices.size());
  for (size_t d = 0; d < devices.size(); ++d) {
    const DeviceRecord& device = devices[d];
    SCOPED_TRACE(NarrowBytes(device.device_id));
    EXPECT_EQ(expected[d].deviceId, device.device_id);
    // Comparing by position works because the catalogue was filled in the order of the listing.
    EXPECT_EQ(component_->catalogue.devices[d].model, device.product_id);
    EXPECT_TRUE(device.busnumber.empty() && device.funcnumber.empty());
    ASSERT_EQ(expected[d].items.size(), device.fw_items.size());
    for (size_t i = 0; i < device.fw_items.size(); ++i) {
      const FirmwareItem& item = device.fw_items[i];
      const Item& want = expected[d].items[i];
      EXPECT_EQ(want.type, item.type);
      EXPECT_EQ(want.version, item.version);
      EXPECT_EQ(want.active, item.active_version);
      EXPECT_EQ(want.action, item.action);
      EXPECT_EQ(L"120", item.duration);
      EXPECT_EQ(want.shared, item.shared);
      EXPECT_TRUE(item.firmware_id.empty() && item.message.empty());
    }
  }
}

// The first unpacking supplies the reference text; the second must restore it over a changed
// script and also take away the write bits for group and others, turning 0777 into 0755.
TEST_F(EmulexPackageTest, KitIsUnpackedAgainOverAnEarlierOneAndNotWritableByOthers) {
  ASSERT_EQ(0, component_->PrepareFlashKit());
  std::string original = ReadFile(kScript);
  ASSERT_FALSE(original.empty());
  // A kit left behind by an earlier run, changed since.
  WriteFile(kScript, "#!/bin/sh\nexit 99\n");
  ASSERT_EQ(0, chmod(kScript, 0777));

  ASSERT_EQ(0, component_->PrepareFlashKit());

  EXPECT_EQ(original, ReadFile(kScript));
  struct stat status;
  ASSERT_EQ(0, stat(kScript, &status));
  EXPECT_EQ(0755u, status.st_mode & 07777);
  // unzip's own output stays out of the log.
  EXPECT_EQ("Preparing the Emulex Kit...done\nPreparing the Emulex Kit...done\n", Log());
}

TEST_F(EmulexPackageTest, MissingKitGivesAnEmptyDiscoveryNotAFailure) {
  ASSERT_EQ(0, unlink("elxflashStandalone-sim.zip"));
  // With one entry present, an empty catalogue cannot be what leaves the result empty.
  component_->catalogue.devices.push_back(ReferenceDevice());
  EXPECT_TRUE(component_->DiscoverDevices());
  EXPECT_TRUE(component_->discoveryInfo.devices.empty());
}

// The tool's exit code is logged as it is, while Flash returns a mapped result: 0 becomes 1, 1
// becomes 3, 11 and 16 become 7 with a message, and 9 passes unchanged.
TEST_F(EmulexPackageTest, FlashRunsTheKitScriptAndMapsItsExitCode) {
  const std::string offline = OfflineToolMessage();
  struct Case {
    int exitCode;
    bool force;
    int result;
    std::string messages;
  } cases[] = {
      {0, false, 1, ""},
      {1, true, 3, ""},
      {9, false, 9, ""},
      {11, false, 7,
       "All updates were successful.  Skipped any QM730TRX or VK2400B CNAs.\n" + offline},
      {16, true, 7, "No updates available.  Skipped any QM730TRX or VK2400B CNAs.\n" + offline},
  };
  ASSERT_EQ(0, component_->PrepareFlashKit());
  const std::string redirections =
      "1>> " + logPath_ + " 2>> " + logPath_ + " 3>> " + logPath_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exitCode);
    // The simulated script ends with the code in this file and notes its options in
    // elxflash-calls.txt.
    WriteFile("elxflash-exit", std::to_string(c.exitCode) + "\n");
    // Clears the last round's call, so the file shows just this one. There may be nothing to
    // remove yet, so the result is ignored.
    unlink("elxflash-calls.txt");
    // Empties the log of the unpacking line and earlier rounds. WriteFile cannot create the log
    // directory, so this relies on PrepareFlashKit having logged already.
    WriteFile(logPath_, "");
    RunOptions options;
    options.force = c.force;
    component_->UseOptions(options);

    EXPECT_EQ(c.result, component_->Flash());

    const char* option = c.force ? "/f" : "/update";
    EXPECT_EQ(std::string(option) + "\n", ReadFile("elxflash-calls.txt"));
    EXPECT_EQ("Executing flash engine: ./elxflashStandalone*/lx/elxflash.sh  " +
                  std::string(option) + " " + redirections + "\n" +
                  "elxflash: updating listed adapters (" + option + ")\n" +
                  "elxflash: diagnostics on standard error\n" +
                  "Flash Engine exit code: " + std::to_string(c.exitCode) + "\n" + c.messages,
              Log());
  }
  // The cases above take their text from OfflineToolMessage itself, so its wording needs a check
  // of its own.
  EXPECT_NE(std::string::npos, offline.find(
      "please use the \"Firmware image for offline update\" (OneConnect ISO) tool available on " +
      std::string(kMakerWebHost) + "\n"));
}

TEST_F(EmulexPackageTest, NormalizeVersionCutsAtFirstBlank) {
  EXPECT_EQ(L"2.82A4", component_->NormalizeVersion(L"2.82A4 (sli-4) x"));
  EXPECT_EQ(L"11.2a7", component_->NormalizeVersion(L"11.2a7"));
  EXPECT_EQ(L"", component_->NormalizeVersion(L" 1.0"));
}

}  // namespace
}  // namespace EmulexComp

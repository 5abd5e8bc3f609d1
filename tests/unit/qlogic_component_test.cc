// The QLogic component: version reading, catalogue lookup, evaluation and
// flashing with the simulated tool.
#include "components/qlogic/qlogic_component.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "test_support.h"
#include "text/text.h"

namespace {

// Holds a component with no adapters and an empty catalogue; each test adds what it needs. The
// order in which devices are added matters, because lookups return their index.
class QLogicTest : public ::testing::Test {
 protected:
  QLogicTest() : component_(log_.path()) { component_.log.set_silent(true); }

  void AddAdapter(const char* pci, const char* subsystem, const char* optionRom) {
    component_.adapters.push_back(AdapterWithIdentity(pci, subsystem, optionRom));
  }
  void AddCatalogueDevice(const wchar_t* deviceId, const wchar_t* bios = L"3.28") {
    ReferenceDevice device;
    device.device_id = deviceId;
    device.model = L"model of " + std::wstring(deviceId);
    device.bios = bios;
    component_.catalogue.devices.push_back(device);
  }

  // Declared before component_, whose constructor takes the log's path.
  TestLog log_;
  QLogicComp::CComponent component_;
};

TEST_F(QLogicTest, NormalizeVersionCutsAtBlankThenDropsFirstVDot) {
  // The cut comes first: "BIOS v.1.90" is already down to "BIOS" when the "v." is looked for, and
  // a leading blank leaves nothing. Only one "v." goes, so "v.v.1" becomes "v.1".
  struct {
    const wchar_t* raw;
    const wchar_t* normalized;
  } cases[] = {
      {L"v.1.90", L"1.90"},   {L"1.90", L"1.90"},     {L"2.02 beta", L"2.02"},
      {L"BIOS v.1.90", L"BIOS"}, {L"v.v.1", L"v.1"}, {L"1.0 v.2", L"1.0"},
      {L" 3.28", L""},        {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.normalized, component_.NormalizeVersion(c.raw)) << c.raw;
}

TEST_F(QLogicTest, ExactMatchBeforeFirstContainingDevice) {
  AddCatalogueDevice(L"1077.2532.1077.015D.01");
  AddCatalogueDevice(L"1077.2532.1077.015D");
  AddCatalogueDevice(L"OEM 1077.2031.1077.0241 rev 02");
  AddCatalogueDevice(L"1077.2031.1077.0241 rev 03");
  // Entry 0 contains the first key, yet entry 1 wins because it equals the key apart from letter
  // case. The second key equals no entry, so the first one containing it, 2, is taken. An empty
  // key is contained in every id and gives 0.
  struct {
    const wchar_t* key;
    int index;
  } cases[] = {
      {L"1077.2532.1077.015d", 1},
      {L"1077.2031.1077.0241", 2},
      {L"1077.2532", 0},
      {L"", 0},
      {L"1077.2532.1077.015e", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.index, component_.FindModelIndex(c.key)) << c.key;

  // With no devices there is nothing to contain even the empty key, so the answer is -1 and not
  // index 0.
  component_.catalogue.devices.clear();
  EXPECT_EQ(-1, component_.FindModelIndex(L""));
}

TEST_F(QLogicTest, RecordCarriesTheCataloguesDeviceId) {
  AddCatalogueDevice(L"1077.2532.1077.015D", L"3.28");
  AddCatalogueDevice(L"1077.2031.1077.0241 rev 02", L"3.30");
  // The first adapter's ids form 1077.2031.1077.0241, found only as part of an entry; its 3.30
  // equals the catalogue's, hence rewrite. The second has an unknown subsystem and gets no record.
  // The third has 3.29 against 3.28, hence downgrade.
  AddAdapter("10772031", "10770241", "v.3.30 (x86)");
  AddAdapter("10772532", "1077ffff", "3.28");
  AddAdapter("10772532", "1077015d", "v.3.29");

  component_.EvaluateUpdates();

  const auto& devices = component_.discoveryInfo.devices;
  // Two records for three adapters, in the order of the adapters and not of the catalogue.
  ASSERT_EQ(2u, devices.size());
  EXPECT_EQ(L"1077.2031.1077.0241 rev 02", devices[0].device_id);
  EXPECT_EQ(L"model of 1077.2031.1077.0241 rev 02", devices[0].product_id);
  EXPECT_EQ(L"3.30", devices[0].fw_items[0].active_version);
  EXPECT_EQ(L"rewrite", devices[0].fw_items[0].action);
  EXPECT_EQ(L"1077.2532.1077.015D", devices[1].device_id);
  EXPECT_EQ(L"Boot BIOS ROM", devices[1].fw_items[0].type);
  EXPECT_EQ(L"3.28", devices[1].fw_items[0].version);
  EXPECT_EQ(L"3.29", devices[1].fw_items[0].active_version);
  EXPECT_EQ(L"downgrade", devices[1].fw_items[0].action);
  EXPECT_EQ(L"no", devices[1].fw_items[0].shared);
}

TEST(QLogicFlashResultTest, MapsToolExitCodes) {
  // Exit codes 0 and 1 become 1 and 3. Of the others listed, 2, 10, 14, 16 and 17 fold into 7,
  // while the rest pass through unchanged.
  struct {
    int exitCode;
    int result;
  } cases[] = {
      {0, 1},   {1, 3},   {2, 7},   {10, 7},  {11, 11}, {12, 12},   {13, 13},
      {14, 7},  {15, 15}, {16, 7},  {17, 7},  {18, 18}, {200, 200}, {255, 255},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, QLogicComp::QLogicFlashResult(c.exitCode)) << c.exitCode;
}

// Flash runs in a copy of the sample package, with the log in the test's
// own directory.
class QLogicFlashTest : public QLogicTest {
 protected:
  void SetUp() override {
    package_ = log_.dir() + "/package";
    // A copy is needed because the test writes the tool's exit code into the package. The macro is
    // a string literal that the compiler joins with its neighbours.
    std::string copy = "cp -a " FCHBA_SOURCE_DIR "/sim/package/qlogic " + package_;
    ASSERT_EQ(0, system(copy.c_str()));
    ASSERT_NE(nullptr, getcwd(previous_, sizeof(previous_)));
    // The tool is started as "./vantorqlafwupdate", so the package has to be the working
    // directory.
    ASSERT_EQ(0, chdir(package_.c_str()));
  }
  // The working directory belongs to the whole process, so tests that run later would otherwise
  // start in the package copy.
  void TearDown() override { ASSERT_EQ(0, chdir(previous_)); }

  std::string package_;
  char previous_[4096] = {};
};

TEST_F(QLogicFlashTest, PassesSilentAndForceAndMapsTheExitCode) {
  struct {
    bool silent;
    bool force;
    const char* toolExit;
    const char* command;
    int result;
  } cases[] = {
      {false, false, "0", "./vantorqlafwupdate", 1},
      {true, false, "1", "./vantorqlafwupdate /s", 3},
      {false, true, "12", "./vantorqlafwupdate /f", 12},
      {true, true, "14", "./vantorqlafwupdate /s /f", 7},
      {false, false, "200", "./vantorqlafwupdate", 200},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.silent = c.silent;
    options.force = c.force;
    component_.UseOptions(options);
    // The simulated tool takes its exit code from this file, so it has to be written before Flash
    // runs.
    std::ofstream(package_ + "/vantorqlafwupdate.exit") << c.toolExit;
    // Empties the log between cases; the check that the command line stands at position 0 depends
    // on it.
    std::ofstream(log_.path(), std::ios::trunc).close();

    EXPECT_EQ(c.result, component_.Flash()) << c.command;

    // The line end right after the command makes sure that no switch beyond the expected ones was
    // passed.
    std::string expected = std::string("Executing flash engine: ") + c.command + "\n";
    std::string log = log_.Content();
    EXPECT_EQ(0u, log.find(expected)) << log;
    EXPECT_NE(std::string::npos, log.find("diagnostics on standard error\n")) << log;
    // The log keeps the tool's own exit code while Flash returns the mapped one: for a tool exit
    // of 1 the log says 1 and the result is 3.
    EXPECT_NE(std::string::npos,
              log.find(std::string("Flash Engine exit code: ") + c.toolExit + "\n"))
        << log;
  }
}

}  // namespace

// Files and tools around a run that misbehave: an oversized or overly deep
// reference.xml, a log that cannot be written, a flash tool killed by a
// signal. Every run must end with a defined status.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sim_host.h"

namespace {

const char kSeparator[] = "---------------------------------------------------\n";
const char kUnwritable[] = "ERROR : Unable to write to log file\n";
const char kToolOutput[] =
    "bcu (noioctl): boot code update boot --update bfa_boot_fw -a\n"
    "bcu (noioctl): diagnostics on standard error\n"
    "bcu (noioctl): descriptor 3\n";
const char kKey[] = "1657.0013.1657.0022";

// One Brocade adapter whose boot code 3.0.3.0 is older than the sample
// package's 3.2.3.0, and the sample Brocade package.
const char kBrocadeHost[] =
    "library bfa /usr/lib/hbasim/bfahbaapi.so\n"
    "[adapter]\n"
    "name=brocade-sim-0b\n"
    "node_wwn=20:00:00:05:1e:0a:1b:0b\n"
    "option_rom_version=3.0.3.0\n"
    "subsystem_vendor=1657\n"
    "subsystem_device=0022\n"
    "pci_bus=0b\n"
    "[port]\n"
    "port_wwn=10:00:00:05:1e:0a:1b:0b\n"
    "pci 0000:0b:00.0 vendor=0x1657 device=0x0013 subsystem_vendor=0x1657 "
    "subsystem_device=0x0022\n"
    "package brocade\n";

std::string Join(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  return text;
}

// The pieces a run logs up to the discovery, one element per insertion.
std::vector<std::string> RunStartPieces() {
  return {kSeparator, "Loading references...", "done.\n", "Performing discovery...\n"};
}

std::vector<std::string> DiscoveryPieces() {
  std::vector<std::string> pieces = RunStartPieces();
  pieces.insert(pieces.end(), {"Generating self-discovery XML...", "done.\n"});
  return pieces;
}

// The pieces of a Brocade flash run whose tool exits with `toolExit`.
std::vector<std::string> FlashPieces(int toolExit) {
  struct utsname system;
  uname(&system);
  unsigned long major = 0, minor = 0, patch = 0;
  sscanf(system.release, "%lu.%lu.%lu", &major, &minor, &patch);
  int result = toolExit == 0 ? 1 : 7;
  std::vector<std::string> pieces = RunStartPieces();
  pieces.insert(pieces.end(),
                {"Performing flash -- DO NOT INTERRUPT!\n", "Kernel : ", std::to_string(major),
                 "  ", "major : ", std::to_string(minor), "  ", "minor : ",
                 std::to_string(patch), "\n", "Executing flash engine: ",
                 "./bcu boot --update bfa_boot_fw -a", "\n", "Flash Engine exit code: ",
                 std::to_string(toolExit), "\n", "Flash complete [", std::to_string(result),
                 "]\n"});
  return pieces;
}

// The log file of a flash run: the pieces with the tool's own output, and
// what the shell says of it, after the engine line.
std::string FlashLog(int toolExit, const std::string& shellReport = "") {
  std::string log = Join(FlashPieces(toolExit));
  std::string engine = "Executing flash engine: ./bcu boot --update bfa_boot_fw -a\n";
  return log.insert(log.find(engine) + engine.size(), kToolOutput + shellReport);
}

// ---- reference.xml

const char kCatalogueHead[] = "<?xml version=\"1.0\"?>\n<pelorus_fchba_reference>\n";
const char kCatalogueTail[] = "</pelorus_fchba_reference>\n";
const size_t kFiftyMegabytes = 50u << 20;

std::string DeviceElement(const std::string& deviceId) {
  return "<device><type value=\"Fibre Channel HBA\"/><device_id value=\"" + deviceId +
         "\"/><model value=\"Brocade 825\"/><bios value=\"3.2.3.0\"/></device>\n";
}

// Fifty megabytes of devices no adapter has, then the adapter's.
void WriteManyDevices(std::ofstream* file) {
  *file << kCatalogueHead << "<devices>\n";
  std::string padding = DeviceElement("ffff.ffff.0000.0000");
  for (size_t written = 0; written < kFiftyMegabytes; written += padding.size()) *file << padding;
  *file << DeviceElement(kKey) << "</devices>\n" << kCatalogueTail;
}

void WriteHugeValue(std::ofstream* file) {
  *file << kCatalogueHead << "<devices><device><model value=\"" << std::string(kFiftyMegabytes, 'x')
        << "\"/></device>\n" << DeviceElement(kKey) << "</devices>\n" << kCatalogueTail;
}

void WriteDeepNesting(std::ofstream* file) {
  *file << kCatalogueHead;
  for (int i = 0; i < 10000; ++i) *file << "<devices>";
  *file << DeviceElement(kKey);
  for (int i = 0; i < 10000; ++i) *file << "</devices>";
  *file << "\n" << kCatalogueTail;
}

struct CatalogueCase {
  const char* name;
  std::function<void(std::ofstream*)> write;
  bool loads;
};

void PrintTo(const CatalogueCase& c, std::ostream* os) { *os << c.name; }

class HostileCatalogueTest : public ::testing::TestWithParam<CatalogueCase> {};

TEST_P(HostileCatalogueTest, LoadsOrFailsCleanly) {
  const CatalogueCase& c = GetParam();
  SimHost host(kBrocadeHost);
  ASSERT_TRUE(host.built()) << host.buildError();
  {
    std::ofstream file(host.dir() + "/package/reference.xml", std::ios::binary | std::ios::trunc);
    c.write(&file);
    ASSERT_TRUE(file.good());
  }

  HostRun run = host.Run({"/d", "discovery.xml"});

  if (c.loads) {
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(host.Log(), Join(DiscoveryPieces()));
    EXPECT_EQ(DocumentValues(host.PackageFile("discovery.xml"), "device_id"),
              std::vector<std::string>{kKey});
  } else {
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(host.Log(), std::string(kSeparator) + "Loading references...FAILED!\n");
    EXPECT_FALSE(host.PackageFileExists("discovery.xml"));
  }
  EXPECT_EQ(run.out, host.Log());
}

INSTANTIATE_TEST_SUITE_P(
    Catalogues, HostileCatalogueTest,
    ::testing::Values(CatalogueCase{"FiftyMegabytesOfDevices", WriteManyDevices, true},
                      // The XML library refuses a value over its size limit.
                      CatalogueCase{"FiftyMegabyteValue", WriteHugeValue, false},
                      // ... and nesting deeper than its depth limit.
                      CatalogueCase{"TenThousandLevels", WriteDeepNesting, false}),
    [](const ::testing::TestParamInfo<CatalogueCase>& info) { return info.param.name; });

// ---- the log

struct UnwritableLogCase {
  const char* name;
  std::string var;  // description lines that spoil /var/tesk
};

void PrintTo(const UnwritableLogCase& c, std::ostream* os) { *os << c.name; }

class UnwritableLogTest : public ::testing::TestWithParam<UnwritableLogCase> {};

// Each piece is still echoed (unless silent) and followed by the error
// line; the run takes the course and status it takes with a good log.
TEST_P(UnwritableLogTest, EveryPieceReportsOnceAndTheStatusStays) {
  SimHost writable(kBrocadeHost);
  SimHost spoiled(kBrocadeHost + GetParam().var);
  ASSERT_TRUE(writable.built()) << writable.buildError();
  ASSERT_TRUE(spoiled.built()) << spoiled.buildError();

  struct Run {
    std::vector<std::string> args;
    std::vector<std::string> pieces;
    bool flashes;
  } runs[] = {
      {{"/d", "discovery.xml"}, DiscoveryPieces(), false},
      {{}, FlashPieces(0), true},
      {{"/s"}, FlashPieces(0), true},
  };
  for (const Run& r : runs) {
    std::string label = r.args.empty() ? "(none)" : r.args[0];
    bool silent = !r.args.empty() && r.args[0] == "/s";
    HostRun good = writable.Run(r.args);
    HostRun bad = spoiled.Run(r.args);

    EXPECT_EQ(bad.status, good.status) << label;
    EXPECT_EQ(good.status, r.flashes ? 1 : 3) << label;
    EXPECT_EQ(good.out, silent ? "" : Join(r.pieces)) << label;
    std::string expected;
    for (const std::string& piece : r.pieces) expected += (silent ? "" : piece) + kUnwritable;
    EXPECT_EQ(bad.out, expected) << label;
    // The tool ran in both.
    EXPECT_EQ(spoiled.PackageFile("bcu.calls"), writable.PackageFile("bcu.calls")) << label;
  }
  EXPECT_EQ(writable.Log(), Join(DiscoveryPieces()) + FlashLog(0) + FlashLog(0));
  EXPECT_EQ(spoiled.PackageFile("discovery.xml"), writable.PackageFile("discovery.xml"));
}

INSTANTIATE_TEST_SUITE_P(
    Logs, UnwritableLogTest,
    ::testing::Values(UnwritableLogCase{"LogIsADirectory", "var tesk/Component.log/kept\nend\n"},
                      UnwritableLogCase{"TeskIsAFile", "var tesk\nend\n"}),
    [](const ::testing::TestParamInfo<UnwritableLogCase>& info) { return info.param.name; });

// ---- the flash tool

TEST(HostileToolTest, ToolKilledBySignalFails) {
  SimHost host(std::string(kBrocadeHost) + "file bcu.exit\nkill\nend\n");
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.Run({});

  // SIGKILL: 128 + 9.
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.out, Join(FlashPieces(137)));
  EXPECT_EQ(host.Log(), FlashLog(137, "Killed\n"));
  EXPECT_EQ(host.PackageFile("bcu.calls"), "noioctl boot --update bfa_boot_fw -a\n");
}

}  // namespace

// Files and tools around a run that misbehave: an oversized or overly deep
// reference.xml, a log that cannot be written, a flash tool killed by a
// signal. Every run must end with a defined status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdlib>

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

const char kLockWarning[] = "WARNING! : The flash lock cannot be used; flashing without it.\n";

// The pieces of a Brocade flash run whose tool exits with `toolExit`; with
// the warning of a flash lock that cannot be used unless `lockUsable`.
std::vector<std::string> FlashPieces(int toolExit, bool lockUsable = true) {
  struct utsname system;
  uname(&system);
  unsigned long major = 0, minor = 0, patch = 0;
  sscanf(system.release, "%lu.%lu.%lu", &major, &minor, &patch);
  int result = toolExit == 0 ? 1 : 7;
  std::vector<std::string> pieces = RunStartPieces();
  if (!lockUsable) pieces.push_back(kLockWarning);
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
std::string FlashLog(int toolExit, const std::string& shellReport = "", bool lockUsable = true) {
  std::string log = Join(FlashPieces(toolExit, lockUsable));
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
  bool lockUsable;  // whether the flash lock beside the log can be used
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
  const std::vector<std::string> spoiledFlash = FlashPieces(0, GetParam().lockUsable);
  for (const Run& r : runs) {
    std::string label = r.args.empty() ? "(none)" : r.args[0];
    bool silent = !r.args.empty() && r.args[0] == "/s";
    HostRun good = writable.Run(r.args);
    HostRun bad = spoiled.Run(r.args);

    EXPECT_EQ(bad.status, good.status) << label;
    EXPECT_EQ(good.status, r.flashes ? 1 : 3) << label;
    EXPECT_EQ(good.out, silent ? "" : Join(r.pieces)) << label;
    std::string expected;
    for (const std::string& piece : r.flashes ? spoiledFlash : r.pieces)
      expected += (silent ? "" : piece) + kUnwritable;
    EXPECT_EQ(bad.out, expected) << label;
    // The tool ran in both.
    EXPECT_EQ(spoiled.PackageFile("bcu.calls"), writable.PackageFile("bcu.calls")) << label;
  }
  EXPECT_EQ(writable.Log(), Join(DiscoveryPieces()) + FlashLog(0) + FlashLog(0));
  EXPECT_EQ(spoiled.PackageFile("discovery.xml"), writable.PackageFile("discovery.xml"));
}

INSTANTIATE_TEST_SUITE_P(
    Logs, UnwritableLogTest,
    ::testing::Values(UnwritableLogCase{"LogIsADirectory", "var tesk/Component.log/kept\nend\n",
                                        true},
                      UnwritableLogCase{"TeskIsAFile", "var tesk\nend\n", false}),
    [](const ::testing::TestParamInfo<UnwritableLogCase>& info) { return info.param.name; });

// A host whose /var/tesk holds an entry made by `make`, a shell command
// run in that directory before any run.
bool SpoilTesk(const SimHost& host, const std::string& make) {
  std::string command = "mkdir -p " + host.dir() + "/var/upper/tesk && cd " + host.dir() +
                        "/var/upper/tesk && " + make;
  return system(command.c_str()) == 0;
}

TEST(FifoLogTest, WithoutAReaderEveryPieceIsReportedAndNothingWaits) {
  SimHost host(kBrocadeHost);
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_TRUE(SpoilTesk(host, "mkfifo Component.log"));

  HostRun run = host.Wait(host.Start(kUpdateProgram, {}), 120);

  EXPECT_EQ(1, run.status);
  std::string expected;
  for (const std::string& piece : FlashPieces(0)) expected += piece + kUnwritable;
  EXPECT_EQ(expected, run.out);
  EXPECT_EQ("noioctl boot --update bfa_boot_fw -a\n", host.PackageFile("bcu.calls"));
}

// In one mount namespace: a reader that keeps the FIFO log open from before
// the run "$1" to after it, and receives what the run and its tool log.
const char kFifoReader[] =
    "file reader.sh\n"
    "exec 3<>/var/tesk/Component.log\n"
    "cat /var/tesk/Component.log 3<&- >received &\n"
    "\"$1\" 3<&- >run.out 2>&1\n"
    "echo $? >run.status\n"
    "exec 3<&-\n"
    "wait\n"
    "end\n";

TEST(FifoLogTest, AReaderReceivesTheWholeLog) {
  SimHost host(std::string(kBrocadeHost) + kFifoReader);
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_TRUE(SpoilTesk(host, "mkfifo Component.log"));

  HostRun reader = host.Wait(host.Start("/bin/bash", {"reader.sh", kUpdateProgram}), 120);

  ASSERT_EQ(0, reader.status) << reader.err;
  EXPECT_EQ("1\n", host.PackageFile("run.status"));
  EXPECT_EQ(Join(FlashPieces(0)), host.PackageFile("run.out"));
  EXPECT_EQ(FlashLog(0), host.PackageFile("received"));
}

TEST(LinkedLogTest, LogReachedThroughASymbolicLinkIsWritten) {
  SimHost host(kBrocadeHost);
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_TRUE(SpoilTesk(host, "touch real.log && ln -s real.log Component.log"));

  HostRun run = host.Run({});

  EXPECT_EQ(1, run.status);
  EXPECT_EQ(Join(FlashPieces(0)), run.out);
  EXPECT_EQ(FlashLog(0), host.HostFile("var/upper/tesk/real.log"));
}

// ---- the flash lock

mode_t ModeOf(const SimHost& host, const std::string& relativePath) {
  struct stat status;
  std::string path = host.dir() + "/" + relativePath;
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

struct LockFileCase {
  const char* name;
  const char* make;  // run in /var/tesk before the run
};

void PrintTo(const LockFileCase& c, std::ostream* os) { *os << c.name; }

class UnusableLockFileTest : public ::testing::TestWithParam<LockFileCase> {};

// The run neither hangs nor gives up: what stood there goes aside, and it
// flashes once under a fresh lock.
TEST_P(UnusableLockFileTest, IsReplacedAndFlashesOnce) {
  SimHost host(kBrocadeHost);
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_TRUE(SpoilTesk(host, GetParam().make));

  HostRun run = host.Wait(host.Start(kUpdateProgram, {}), 120);

  EXPECT_EQ(1, run.status) << run.err;
  EXPECT_EQ(Join(FlashPieces(0)), run.out);
  EXPECT_EQ(FlashLog(0), host.Log());
  EXPECT_EQ("noioctl boot --update bfa_boot_fw -a\n", host.PackageFile("bcu.calls"));
  EXPECT_EQ(0600u, ModeOf(host, "var/upper/tesk/flash.lock"));
  EXPECT_EQ(0, host.RunProgram("/bin/sh", {"-c", "test -e /var/tesk/flash.lock.unusable-*"}).status);
  // What a link points to is left as it was.
  EXPECT_EQ(0644u, ModeOf(host, "var/upper/tesk/target"));
}

INSTANTIATE_TEST_SUITE_P(
    LockFiles, UnusableLockFileTest,
    ::testing::Values(LockFileCase{"Fifo", "mkfifo flash.lock && touch target"},
                      LockFileCase{"Directory", "mkdir flash.lock && touch target"},
                      LockFileCase{"SymbolicLink", "touch target && ln -s target flash.lock"},
                      LockFileCase{"OtherUsersFile",
                                   "touch flash.lock target && chown 65534 flash.lock"}),
    [](const ::testing::TestParamInfo<LockFileCase>& info) { return info.param.name; });

// "$1" as user nobody: can it open the lock file to hold it?
const char kAsNobody[] =
    "file nobody.sh\n"
    "setpriv --reuid=65534 --regid=65534 --clear-groups flock -n /var/tesk/flash.lock true "
    "2>/dev/null\n"
    "end\n";

TEST(FlashLockFileTest, OnlyRootCanHoldTheLock) {
  SimHost host(std::string(kBrocadeHost) + kAsNobody);
  ASSERT_TRUE(host.built()) << host.buildError();
  // A lock file any user could read, as earlier runs created it.
  ASSERT_TRUE(SpoilTesk(host, "touch flash.lock && chmod 0644 flash.lock"));
  ASSERT_EQ(0, host.RunProgram("/bin/sh", {"nobody.sh"}).status);

  HostRun first = host.Run({});
  HostRun nobody = host.RunProgram("/bin/sh", {"nobody.sh"});
  HostRun second = host.Run({});

  EXPECT_EQ(1, first.status);
  EXPECT_EQ(0600u, ModeOf(host, "var/upper/tesk/flash.lock"));
  EXPECT_NE(0, nobody.status);
  EXPECT_EQ(1, second.status);
  EXPECT_EQ(FlashLog(0) + FlashLog(0), host.Log());
}

// A component started with umask 000 still creates nothing that group or
// others may write, and neither does its tool.
TEST(FlashLockFileTest, UmaskOfZeroMakesNothingWritableByOthers) {
  SimHost host(std::string(kBrocadeHost) + "file umask0.sh\numask 000\nexec \"$1\"\nend\n");
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.RunProgram("/bin/sh", {"umask0.sh", kUpdateProgram});

  EXPECT_EQ(1, run.status) << run.err;
  EXPECT_EQ(0755u, ModeOf(host, "var/upper/tesk"));
  EXPECT_EQ(0644u, ModeOf(host, "var/upper/tesk/Component.log"));
  EXPECT_EQ(0600u, ModeOf(host, "var/upper/tesk/flash.lock"));
  EXPECT_EQ(0644u, ModeOf(host, "package/bcu.calls"));
  EXPECT_EQ(FlashLog(0), host.Log());
}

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

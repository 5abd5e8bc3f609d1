// A flash that a terminal's signals, a killed component or a vanished
// console cannot cut short, and one flash at a time on a host: the three
// executables on a simulated host whose flash tool waits until the test
// lets it finish.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "sample_adapters.h"
#include "sim_host.h"

namespace {

const char kAnotherFlash[] = "ERROR! : Another flash is in progress.\n";
const char kFlashed[] = "Flash Engine exit code: 0\nFlash complete [1]\n";

// One adapter of each vendor that needs an upgrade, with the sample
// package's simulated tool. The scenario files lie in the package
// directory: the tool waits while `delayFile` says "hold", after writing
// `startedFile`, and records each run in `callsFile`.
struct Vendor {
  const char* name;
  const char* program;
  const char* hardware;  // description lines of the adapter
  const char* package;   // sample package name
  const char* delayFile;
  const char* startedFile;
  const char* callsFile;
};

const std::string kBrocadeAdapter = BrocadeAdapter("3.0.3.0");
const std::string kQLogicAdapter = QLogicAdapter("0c");


const std::string kBrocadeHardware =
    std::string("library bfa /usr/lib/hbasim/libbfa.so\n") + kBrocadeAdapter +
    "extension /usr/lib/bfahbaapi.so\n" + kBrocadeAdapter +
    "pci 0000:0b:00.0 vendor=0x1657 device=0x0013 subsystem_vendor=0x1657 "
    "subsystem_device=0x0022\n";

const std::string kQLogicHardware =
    std::string("library qla /usr/lib/hbasim/libqla.so\n") + kQLogicAdapter +
    "extension /usr/lib/libqlsdm.so\n" + kQLogicAdapter +
    "pci 0000:0c:00.0 vendor=0x1077 device=0x2532 subsystem_vendor=0x1077 "
    "subsystem_device=0x015d\n";

const Vendor kBrocade = {"Brocade",
                         kUpdateProgram,
                         kBrocadeHardware.c_str(),
                         "brocade",
                         "bcu.delay",
                         "bcu.started",
                         "bcu.calls"};
const Vendor kQLogic = {"QLogic",
                        FCHBA_BINARY_DIR "/fchba-update-qlogic",
                        kQLogicHardware.c_str(),
                        "qlogic",
                        "vantorqlafwupdate.delay",
                        "vantorqlafwupdate.started",
                        "vantorqlafwupdate.calls"};
// The Emulex adapters come from the kit's listing in the package.
const Vendor kEmulex = {"Emulex",
                        FCHBA_BINARY_DIR "/fchba-update-emulex",
                        "",
                        "emulex",
                        "elxflash-delay",
                        "elxflash-started",
                        "elxflash-calls.txt"};

// A host with the vendor's adapter and package in the package directory;
// the tool holds until the test removes its delay file.
std::string HeldHost(const Vendor& vendor) {
  return std::string(vendor.hardware) + "package " + vendor.package + "\n" + "file " +
         vendor.delayFile + "\nhold\nend\n";
}

// The sample package copied into the package directory's `dir`.
std::string PackageIn(const Vendor& vendor, const std::string& dir) {
  std::string lines = "copy @SOURCE@/sim/package/" + std::string(vendor.package) + " " + dir + "\n";
  if (vendor.package == std::string("emulex"))
    lines += "copy @BUILD@/sim/package/emulex/elxflashStandalone-sim.zip " + dir +
             "/elxflashStandalone-sim.zip\n";
  return lines + "file " + dir + "/" + vendor.delayFile + "\nhold\nend\n";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int Count(const std::string& text, const std::string& piece) {
  int count = 0;
  for (std::string::size_type at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + 1))
    ++count;
  return count;
}

void Release(const SimHost& host, const std::string& delayFile) {
  remove((host.dir() + "/package/" + delayFile).c_str());
}

struct SignalCase {
  const Vendor* vendor;
  int signal;
  const char* signalName;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.vendor->name << c.signalName; }

class ShieldedFlashTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ShieldedFlashTest, TerminalSignalToTheGroupReachesNeitherComponentNorTool) {
  const SignalCase& c = GetParam();
  SimHost host(HeldHost(*c.vendor));
  ASSERT_TRUE(host.built()) << host.buildError();

  HostProcess process = host.Start(c.vendor->program, {});
  ASSERT_TRUE(host.AwaitPackageFile(c.vendor->startedFile)) << host.Log();
  ASSERT_EQ(0, kill(-process.pid, c.signal));
  Release(host, c.vendor->delayFile);
  HostRun run = host.Wait(process);

  EXPECT_EQ(1, run.status) << run.err;
  std::string log = host.Log();
  EXPECT_TRUE(EndsWith(log, kFlashed)) << log;
  EXPECT_TRUE(EndsWith(run.out, kFlashed)) << run.out;
  EXPECT_EQ(1, Count(host.PackageFile(c.vendor->callsFile), "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ShieldedFlashTest,
    ::testing::Values(SignalCase{&kBrocade, SIGHUP, "Hangup"},
                      SignalCase{&kBrocade, SIGINT, "Interrupt"},
                      SignalCase{&kBrocade, SIGTERM, "Terminate"},
                      SignalCase{&kQLogic, SIGHUP, "Hangup"},
                      SignalCase{&kQLogic, SIGINT, "Interrupt"},
                      SignalCase{&kQLogic, SIGTERM, "Terminate"},
                      SignalCase{&kEmulex, SIGHUP, "Hangup"},
                      SignalCase{&kEmulex, SIGINT, "Interrupt"},
                      SignalCase{&kEmulex, SIGTERM, "Terminate"}),
    [](const ::testing::TestParamInfo<SignalCase>& info) {
      return std::string(info.param.vendor->name) + info.param.signalName;
    });

TEST(KilledComponentTest, ToolOutlivesTheComponentWhoseLockGoesWithIt) {
  SimHost host(HeldHost(kBrocade));
  ASSERT_TRUE(host.built()) << host.buildError();

  HostProcess process = host.Start(kBrocade.program, {});
  ASSERT_TRUE(host.AwaitPackageFile(kBrocade.startedFile)) << host.Log();
  ASSERT_EQ(0, kill(process.pid, SIGKILL));
  EXPECT_EQ(128 + SIGKILL, host.Wait(process).status);
  Release(host, kBrocade.delayFile);

  // The tool finishes on its own and still writes to the log.
  const std::string toolsLastLine = "bcu (noioctl): descriptor 3\n";
  ASSERT_TRUE(host.AwaitPackageFile(kBrocade.callsFile));
  for (int polls = 0; polls < 1200 && host.Log().find(toolsLastLine) == std::string::npos; ++polls)
    usleep(100 * 1000);
  std::string log = host.Log();
  EXPECT_NE(std::string::npos, log.find(toolsLastLine)) << log;
  EXPECT_EQ(std::string::npos, log.find("Flash complete")) << log;

  // The next run finds no stale lock.
  HostRun next = host.Run({"/s"});
  EXPECT_EQ(1, next.status) << host.Log();
  EXPECT_EQ(2, Count(host.PackageFile(kBrocade.callsFile), "\n"));
}

void PrintTo(const Vendor* vendor, std::ostream* os) { *os << vendor->name; }

class BrokenConsoleTest : public ::testing::TestWithParam<const Vendor*> {};

TEST_P(BrokenConsoleTest, RunWritesTheSameLogAndStatusWithoutAConsole) {
  const Vendor& vendor = *GetParam();
  SimHost host(std::string(vendor.hardware) + "package " + vendor.package + "\n");
  ASSERT_TRUE(host.built()) << host.buildError();
  HostRun ordinary = host.RunProgram(vendor.program, {});
  std::string ordinaryLog = host.Log();

  HostRun broken = host.Wait(host.Start(vendor.program, {}, Console::kBrokenPipe));

  EXPECT_EQ(ordinary.status, broken.status) << broken.err;
  EXPECT_EQ(1, broken.status);
  // The second run's log equals the first's, byte for byte.
  EXPECT_EQ(ordinaryLog + ordinaryLog, host.Log());
}

INSTANTIATE_TEST_SUITE_P(Vendors, BrokenConsoleTest,
                         ::testing::Values(&kBrocade, &kQLogic, &kEmulex),
                         [](const ::testing::TestParamInfo<const Vendor*>& info) {
                           return std::string(info.param->name);
                         });

struct PairCase {
  const Vendor* first;
  const Vendor* second;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.first->name << c.second->name; }

class OneFlashAtATimeTest : public ::testing::TestWithParam<PairCase> {};

// Starts both runs together, each in its own package directory; once one
// has ended, lets the other's tool finish.
const char kTogether[] =
    "file together.sh\n"
    "( cd first && \"$1\"; echo $? >../first.status ) >first.out 2>&1 &\n"
    "( cd second && \"$2\"; echo $? >../second.status ) >second.out 2>&1 &\n"
    "until [ -e first.status ] || [ -e second.status ]; do sleep 0.1; done\n"
    "rm -f \"first/$3\" \"second/$4\"\n"
    "wait\n"
    "end\n";

TEST_P(OneFlashAtATimeTest, SecondRunEndsWithSevenAndRunsNothing) {
  const PairCase& c = GetParam();
  std::string hardware = c.first->hardware;
  if (c.second->hardware != c.first->hardware) hardware += c.second->hardware;
  SimHost host(hardware + PackageIn(*c.first, "first") + PackageIn(*c.second, "second") +
               kTogether);
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.RunProgram("/bin/bash", {"together.sh", c.first->program, c.second->program,
                                              c.first->delayFile, c.second->delayFile});

  ASSERT_EQ(0, run.status) << run.err;
  std::vector<std::string> statuses = {host.PackageFile("first.status"),
                                       host.PackageFile("second.status")};
  std::sort(statuses.begin(), statuses.end());
  ASSERT_EQ((std::vector<std::string>{"1\n", "7\n"}), statuses) << host.Log();
  bool firstWon = host.PackageFile("first.status") == "1\n";
  const Vendor& winner = firstWon ? *c.first : *c.second;
  const Vendor& loser = firstWon ? *c.second : *c.first;
  std::string winnerDir = firstWon ? "first/" : "second/";
  std::string loserDir = firstWon ? "second/" : "first/";

  EXPECT_EQ(1, Count(host.PackageFile(winnerDir + winner.callsFile), "\n"));
  EXPECT_FALSE(host.PackageFileExists(loserDir + loser.callsFile));
  EXPECT_FALSE(host.PackageFileExists(loserDir + "bcu"));
  std::string loserOut = host.PackageFile(loserDir.substr(0, loserDir.size() - 1) + ".out");
  EXPECT_TRUE(EndsWith(loserOut, kAnotherFlash)) << loserOut;
  std::string log = host.Log();
  EXPECT_EQ(1, Count(log, kAnotherFlash)) << log;
  EXPECT_EQ(1, Count(log, "Performing flash -- DO NOT INTERRUPT!\n")) << log;
  EXPECT_TRUE(EndsWith(log, kFlashed)) << log;
}

INSTANTIATE_TEST_SUITE_P(Pairs, OneFlashAtATimeTest,
                         ::testing::Values(PairCase{&kBrocade, &kBrocade},
                                           PairCase{&kBrocade, &kEmulex},
                                           PairCase{&kQLogic, &kEmulex}),
                         [](const ::testing::TestParamInfo<PairCase>& info) {
                           return std::string(info.param.first->name) + info.param.second->name;
                         });

}  // namespace

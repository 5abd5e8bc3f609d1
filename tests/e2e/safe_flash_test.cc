// A flash that a terminal's signals, a killed component or a vanished
// console cannot cut short, and one flash at a time on a host: the three
// executables on a simulated host whose flash tool waits until the test
// lets it finish.
#include <gtest/gtest.h>
#include <signal.h>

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

void PrintTo(const Vendor* vendor, std::ostream* os) { *os << vendor->name; }

// In one mount namespace, as the runs on a real host share one /var: kills
// the component "$1" with SIGKILL while its tool is held ("$2" marks that
// and holds the tool's pid), and with it the shell that started the tool,
// so that only the tool itself is left (a zombie holds no descriptor any
// more). Then runs the component again while the orphaned tool goes on,
// lets the tool finish (removes "$3"), waits until nothing holds the lock
// any more, and runs it a third time. Each run's output and status land in
// killed.*, second.* and third.*. The runs start with descriptors 0 to 2
// only, as from a terminal, so that the lock takes the lowest free number.
const char kKilled[] =
    "file killed.sh\n"
    "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-\n"
    "\"$1\" >killed.out 2>&1 &\n"
    "killed=$!\n"
    "until [ -e \"$2\" ]; do sleep 0.1; done\n"
    "shell=$(ps -o ppid= -p \"$(cat \"$2\")\")\n"
    "kill -KILL $killed $shell\n"
    "wait $killed\n"
    "echo $? >killed.status\n"
    "while grep -qs '^State:.*[^Z] (' /proc/$shell/status; do sleep 0.1; done\n"
    "\"$1\" /f >second.out 2>&1\n"
    "echo $? >second.status\n"
    "rm -f \"$3\"\n"
    "until flock -n /var/tesk/flash.lock true; do sleep 0.1; done\n"
    "\"$1\" >third.out 2>&1\n"
    "echo $? >third.status\n"
    "end\n";

class KilledComponentTest : public ::testing::TestWithParam<const Vendor*> {};

TEST_P(KilledComponentTest, LockLastsAsLongAsTheOrphanedTool) {
  const Vendor& vendor = *GetParam();
  SimHost host(HeldHost(vendor) + kKilled);
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.RunProgram("/bin/bash", {"killed.sh", vendor.program, vendor.startedFile,
                                              vendor.delayFile});

  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("137\n", host.PackageFile("killed.status"));
  // Refused while the tool of the killed run flashed, before anything else
  // was prepared.
  EXPECT_EQ("7\n", host.PackageFile("second.status"));
  std::string second = host.PackageFile("second.out");
  EXPECT_TRUE(EndsWith(second, kAnotherFlash)) << second;
  EXPECT_EQ(std::string::npos, second.find("Preparing")) << second;
  EXPECT_EQ(std::string::npos, second.find("Executing flash engine")) << second;
  // Once it had ended, the next run flashed: two tool runs in all.
  EXPECT_EQ("1\n", host.PackageFile("third.status")) << host.Log();
  EXPECT_TRUE(EndsWith(host.PackageFile("third.out"), kFlashed));
  EXPECT_EQ(2, Count(host.PackageFile(vendor.callsFile), "\n"));
  std::string log = host.Log();
  EXPECT_EQ(1, Count(log, kAnotherFlash)) << log;
  EXPECT_EQ(std::string::npos, log.find("WARNING!")) << log;
}

INSTANTIATE_TEST_SUITE_P(Vendors, KilledComponentTest,
                         ::testing::Values(&kBrocade, &kQLogic, &kEmulex),
                         [](const ::testing::TestParamInfo<const Vendor*>& info) {
                           return std::string(info.param->name);
                         });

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

// The kit's image as the simulated kit saw it when its flash began and
// when it ended: "begin STATE\nend STATE\n".
bool ImageStayedTheSame(const std::string& record) {
  std::string::size_type split = record.find('\n');
  if (split == std::string::npos || record.compare(0, 6, "begin ") != 0 ||
      record.compare(split + 1, 4, "end ") != 0)
    return false;
  return record.substr(6, split - 6 + 1) == record.substr(split + 1 + 4);
}

// Emulex: a discovery run in the package directory of a flashing run.
// "$1" is the executable; the flashing run is held by its delay file.
const char kDiscoveryDuringFlash[] =
    "file during.sh\n"
    "\"$1\" >flash.out 2>&1 &\n"
    "until [ -e elxflash-started ]; do sleep 0.1; done\n"
    "\"$1\" /d out.xml >discovery.out 2>&1\n"
    "echo $? >discovery.status\n"
    "rm -f elxflash-delay\n"
    "wait $!\n"
    "echo $? >flash.status\n"
    "end\n";

TEST(EmulexKitTest, DiscoveryWaitsForNoFlashAndLeavesTheKitAlone) {
  SimHost host(HeldHost(kEmulex) + kDiscoveryDuringFlash);
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.RunProgram("/bin/bash", {"during.sh", kEmulex.program});

  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("1\n", host.PackageFile("flash.status")) << host.Log();
  EXPECT_EQ("7\n", host.PackageFile("discovery.status"));
  std::string discovery = host.PackageFile("discovery.out");
  EXPECT_TRUE(EndsWith(discovery, "Performing discovery...\n" + std::string(kAnotherFlash)))
      << discovery;
  EXPECT_FALSE(host.PackageFileExists("out.xml"));
  std::string image = host.PackageFile("elxflash-image.txt");
  EXPECT_TRUE(ImageStayedTheSame(image)) << image;
  EXPECT_EQ(1, Count(host.Log(), "Preparing the Emulex Kit..."));
}

// Both runs started together in one package directory. Whichever takes the
// lock first waits in its unzip until the other has ended, so that the two
// always overlap, however late the machine starts the second; then the
// held tool may finish too.
const char kDiscoveryWithFlash[] =
    "program unzip\n"
    ": >unzip-held\n"
    "until [ -e unzip-go ]; do sleep 0.1; done\n"
    "exec /usr/bin/unzip \"$@\"\n"
    "end\n"
    "file together.sh\n"
    "( \"$1\" >flash.out 2>&1; echo $? >flash.status ) &\n"
    "( \"$1\" /d out.xml >discovery.out 2>&1; echo $? >discovery.status ) &\n"
    "until [ -e flash.status ] || [ -e discovery.status ]; do sleep 0.1; done\n"
    "touch unzip-go\n"
    "rm -f elxflash-delay\n"
    "wait\n"
    "end\n";

TEST(EmulexKitTest, OneRunPreparesTheKitWhileTheOtherHasIt) {
  SimHost host(HeldHost(kEmulex) + kDiscoveryWithFlash);
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.RunProgram("/bin/bash", {"together.sh", kEmulex.program});

  ASSERT_EQ(0, run.status) << run.err;
  std::string flash = host.PackageFile("flash.status");
  std::string discovery = host.PackageFile("discovery.status");
  std::string log = host.Log();
  ASSERT_TRUE(host.PackageFileExists("unzip-held"));
  // The two runs' pieces may interleave in the log.
  EXPECT_EQ(1, Count(log, "Preparing the Emulex Kit...")) << log;
  EXPECT_EQ(1, Count(log, kAnotherFlash)) << log;
  if (flash == "1\n") {
    EXPECT_EQ("7\n", discovery);
    EXPECT_FALSE(host.PackageFileExists("out.xml"));
    std::string image = host.PackageFile("elxflash-image.txt");
    EXPECT_TRUE(ImageStayedTheSame(image)) << image;
  } else {
    EXPECT_EQ("7\n", flash);
    EXPECT_EQ("3\n", discovery);
    EXPECT_TRUE(host.PackageFileExists("out.xml"));
    EXPECT_FALSE(host.PackageFileExists(kEmulex.callsFile));
  }
}

}  // namespace

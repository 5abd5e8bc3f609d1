// The shipped executable flashing Brocade adapters with the simulated bcu
// builds of the sample package, on a simulated host.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim_host.h"

namespace {

const char kSeparator[] = "---------------------------------------------------\n";
const char kRunStart[] =
    "Loading references...done.\n"
    "Performing discovery...\n";
// The command line does not tell which build of the tool runs; the tests read that from the first
// word in bcu.calls.
const char kExecuting[] = "Executing flash engine: ./bcu boot --update bfa_boot_fw -a\n";
// The lines the simulated tool is expected to leave in the log, in this order, those from standard
// error included.
const char kToolOutput[] =
    "bcu (noioctl): boot code update boot --update bfa_boot_fw -a\n"
    "bcu (noioctl): diagnostics on standard error\n"
    "bcu (noioctl): descriptor 3\n";

// One Brocade adapter of PCI device 1657:0013 in bus `bus`, subsystem
// 1657:`subsystem`, reporting `optionRom` as its boot code version.
struct Adapter {
  // Two hexadecimal digits, as the text goes into the PCI address and also forms the last byte of
  // both WWNs. Adapters on one host need different values.
  std::string bus;
  std::string subsystem;
  std::string optionRom;
};

std::string AdapterConfig(const Adapter& adapter) {
  std::string wwn = "00:05:1e:0a:1b:" + adapter.bus;
  // The vendor-specific id joins two numbers: for subsystem 0022 it reads 0x00221657, with the
  // subsystem in the upper half and the vendor in the lower.
  return "[adapter]\n"
         "name=brocade-sim-" + adapter.bus + "\n"
         "node_wwn=20:00:" + wwn + "\n"
         "option_rom_version=" + adapter.optionRom + "\n"
         "vendor_specific_id=0x" + adapter.subsystem + "1657\n"
         "subsystem_vendor=1657\n"
         "subsystem_device=" + adapter.subsystem + "\n"
         "pci_bus=" + adapter.bus + "\n"
         "pci_function=0\n"
         "[port]\n"
         "port_wwn=10:00:" + wwn + "\n";
}

// A host with the sample Brocade package (it knows subsystems 0022, 0021
// and 0014 and carries boot code 3.2.3.0) and `adapters`; `extra` adds
// description lines, e.g. the tool's exit code.
std::string Host(const std::vector<Adapter>& adapters, const std::string& extra = "") {
  std::string configs;
  std::string pci;
  for (const Adapter& adapter : adapters) {
    configs += AdapterConfig(adapter);
    pci += "pci 0000:" + adapter.bus + ":00.0 vendor=0x1657 device=0x0013 " +
           "subsystem_vendor=0x1657 subsystem_device=0x" + adapter.subsystem + "\n";
  }
  // The adapters are described twice with the same text, once under the library and once under the
  // extension, and each has a matching pci line. A change to AdapterConfig therefore reaches both.
  return "library bfa /usr/lib/hbasim/libbfa.so\n" + configs +
         "extension /usr/lib/bfahbaapi.so\n" + configs + pci + "package brocade\n" + extra;
}

// Description lines for a file bcu.exit holding the exit code the simulated tool is to end with;
// passed to Host as `extra`.
std::string ToolExit(const std::string& code) { return "file bcu.exit\n" + code + "\nend\n"; }

// The log from the flash engine line on; empty when the engine never ran.
std::string FromEngine(const std::string& log) {
  std::string::size_type at = log.find("Executing flash engine: ");
  return at == std::string::npos ? "" : log.substr(at);
}

TEST(BrocadeFlashTest, UpgradeDueRunsTheKernelsBuild) {
  SimHost host(Host({{"0b", "0022", "BIOS 3.0.3.0"}}));
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.Run({});

  EXPECT_EQ(run.status, 1);
  std::string log = host.Log();
  // The text after "Kernel : " depends on the machine, so the log is checked in two pieces: this
  // fixed head, and everything from the engine line on.
  std::string head = std::string(kSeparator) + kRunStart +
                     "Performing flash -- DO NOT INTERRUPT!\n" + "Kernel : ";
  EXPECT_EQ(log.substr(0, head.size()), head);
  EXPECT_EQ(FromEngine(log), std::string(kExecuting) + kToolOutput +
                                 "Flash Engine exit code: 0\n"
                                 "Flash complete [1]\n");
  // The tool's output goes to the log file only.
  EXPECT_EQ(run.out.find("bcu ("), std::string::npos);
  // The console is expected to be the log with the tool's lines cut out: all before the first "bcu
  // (" line, then the two closing lines.
  EXPECT_EQ(run.out, log.substr(0, log.find("bcu (")) + "Flash Engine exit code: 0\nFlash complete [1]\n");
  // The test machine's kernel is newer than 2.6.32.
  EXPECT_EQ(host.PackageFile("bcu.calls"), "noioctl boot --update bfa_boot_fw -a\n");
}

// Whatever nonzero code the tool ends with, the run's own status is 7, while the log keeps the
// tool's code. With /s the console stays empty, yet the log is still written in full.
TEST(BrocadeFlashTest, EveryFailingExitCodeGivesSeven) {
  for (const char* code : {"1", "2", "255"}) {
    SimHost host(Host({{"0b", "0022", "3.0.3.0"}}, ToolExit(code)));
    ASSERT_TRUE(host.built()) << host.buildError();

    HostRun run = host.Run({"/s"});

    EXPECT_EQ(run.status, 7) << code;
    EXPECT_EQ(run.out, "") << code;
    EXPECT_EQ(FromEngine(host.Log()), std::string(kExecuting) + kToolOutput +
                                          "Flash Engine exit code: " + code + "\n" +
                                          "Flash complete [7]\n");
  }
}

// One adapter version that is not older than the package's, the arguments of the run, and whether
// a flash is expected.
struct NoUpgradeCase {
  const char* name;
  const char* optionRom;
  std::vector<std::string> args;
  bool flashes;
};

// Names the case in test listings.
void PrintTo(const NoUpgradeCase& c, std::ostream* os) { *os << c.name; }

class BrocadeNoUpgradeTest : public ::testing::TestWithParam<NoUpgradeCase> {};

// Without force the run ends with status 3 and a notice; with it, the same adapter is flashed and
// the status is 1, as for an upgrade.
TEST_P(BrocadeNoUpgradeTest, FlashesOnlyWhenForced) {
  const NoUpgradeCase& c = GetParam();
  SimHost host(Host({{"0b", "0022", c.optionRom}}));
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.Run(c.args);

  if (c.flashes) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(host.PackageFile("bcu.calls"), "noioctl boot --update bfa_boot_fw -a\n");
  } else {
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(host.Log(), std::string(kSeparator) + kRunStart + "NOTICE : No operation was done.\n");
    // Not only was the tool never called, no bcu was left in the package directory either.
    EXPECT_FALSE(host.PackageFileExists("bcu.calls"));
    EXPECT_FALSE(host.PackageFileExists("bcu"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BrocadeNoUpgradeTest,
    ::testing::Values(NoUpgradeCase{"Rewrite", "3.2.3.0", {}, false},
                      NoUpgradeCase{"Downgrade", "3.10.0.0", {}, false},
                      NoUpgradeCase{"RewriteForced", "3.2.3.0", {"/f"}, true},
                      NoUpgradeCase{"DowngradeForced", "3.10.0.0", {"-g"}, true}),
    [](const ::testing::TestParamInfo<NoUpgradeCase>& info) { return info.param.name; });

// Subsystem 0099 is not among those the package knows. Force overrides the version comparison but
// not this: the version is older and /f is given, yet nothing is flashed.
TEST(BrocadeFlashTest, ForcedWithNoAdapterInTheCatalogue) {
  SimHost host(Host({{"0b", "0099", "3.0.3.0"}}));
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.Run({"/f"});

  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(host.Log(),
            std::string(kSeparator) + kRunStart + "ERROR! : No supported hardware was found.\n");
  EXPECT_FALSE(host.PackageFileExists("bcu.calls"));
}

TEST(BrocadeFlashTest, DocumentListsKnownAdaptersInAdapterOrder) {
  // The unknown adapter stands between two known ones, to show that it is left out without ending
  // the list. The known ones come as 0022 and then 0021, so a sorted list would fail the test.
  SimHost host(Host({{"0b", "0022", "3.0.3.0"},
                     {"0c", "0099", "3.0.3.0"},
                     {"0d", "0021", "BFA 3.2.3.0"}}));
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.Run({"/d", "discovery.xml"});

  EXPECT_EQ(run.status, 3);
  std::string document = host.PackageFile("discovery.xml");
  // An id joins vendor, device, subsystem vendor and subsystem device with dots.
  EXPECT_EQ(DocumentValues(document, "device_id"),
            (std::vector<std::string>{"1657.0013.1657.0022", "1657.0013.1657.0021"}))
      << document;
  EXPECT_NE(document.find("<action value=\"upgrade\"/>"), std::string::npos) << document;
  EXPECT_NE(document.find("<action value=\"rewrite\"/>"), std::string::npos) << document;
  // Although an upgrade is due, a run with /d only writes the document, which is why its status is
  // 3.
  EXPECT_FALSE(host.PackageFileExists("bcu.calls"));
}

}  // namespace

// The distribution's HBA API library, libhbalinux (Debian package
// libhbalinux2, installed by scripts/install-deps.sh), as a real peer. It
// reads the FC hosts of the simulated host's sysfs: each host sits on a PCI
// function and is reached through its network interface, with WWNs,
// attributes, statistics and driver module as the library reads them. A
// simulated bfahbaapi extension that knows the hosts' node WWNs gives their
// PCI places, so the document names each host's PCI key.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim_host.h"

namespace {

const char kInstalledLibrary[] = "/usr/lib/libhbalinux.so.2";
const char kDiscoveryOutput[] =
    "---------------------------------------------------\n"
    "Loading references...done.\n"
    "Performing discovery...\n"
    "Generating self-discovery XML...done.\n";

// One FC host on a PCI function, through the network interface `netdev`.
struct FcHost {
  const char* host;     // SCSI host, e.g. host5
  const char* netdev;   // network interface, e.g. eth0
  const char* address;  // PCI address dddd:bb:ss.f
  const char* device;   // PCI device id; the vendor is 1657 throughout
  const char* subsystemDevice;
  const char* nodeWwn;  // 16 hexadecimal digits
  const char* portWwn;
  const char* driver;  // driver module
  const char* serial;  // device serial number, 16 hexadecimal digits
};

// Host numbers, PCI addresses and the catalogue (reversed below) each run
// in another order, so that only the library's order explains the
// document's.
const FcHost kHosts[] = {
    {"host5", "eth0", "0000:0d:00.0", "0022", "0022", "200000051e0c3d4e", "100000051e0c3d4e", "bna",
     "00051efffe0c3d4e"},
    {"host6", "eth1", "0000:0b:00.1", "0014", "0015", "200000051e0a1b2d", "100000051e0a1b2d", "bfa",
     "00051efffe0a1b2d"},
    {"host7", "eth2", "0000:0b:00.0", "0014", "0014", "200000051e0a1b2c", "100000051e0a1b2c", "bfa",
     "00051efffe0a1b2c"},
};

const std::map<std::string, std::string> kDriverVersions = {{"bfa", "3.2.23.0"},
                                                            {"bna", "3.2.25.1"}};

std::string DeviceKey(const FcHost& host) {
  return std::string("1657.") + host.device + ".1657." + host.subsystemDevice;
}

// "20:00:..." as the simulated extension takes a WWN.
std::string ColonWwn(const std::string& digits) {
  std::string wwn;
  for (size_t i = 0; i < digits.size(); i += 2) wwn += (i ? ":" : "") + digits.substr(i, 2);
  return wwn;
}

std::string SysfsFile(const std::string& path, const std::string& content) {
  return "sysfs " + path + "\n" + content + "\nend\n";
}

std::string SysfsLink(const std::string& path, const std::string& target) {
  return "sysfs-link " + path + " " + target + "\n";
}

// FC-4 types as sysfs shows them: 32 bytes, here with FCP and FC-CT set.
std::string Fc4Types() {
  std::string text;
  for (int i = 0; i < 32; ++i) text += (i == 2 || i == 7) ? "0x01 " : "0x00 ";
  return text;
}

// The sysfs entries of one host: its PCI function, the network interface
// on it, and the FC host with its attributes and statistics.
std::string HostDescription(const FcHost& host, int ifindex) {
  std::string address = host.address;
  std::string pciDir = "devices/pci" + address.substr(0, 7) + "/" + address;
  std::string netDir = pciDir + "/net/" + host.netdev;
  std::string fcDir = pciDir + "/" + host.host + "/fc_host/" + host.host;
  std::string text = "pci " + address + " vendor=0x1657 device=0x" + host.device +
                     " subsystem_vendor=0x1657 subsystem_device=0x" + host.subsystemDevice +
                     " class=0x0c0400 revision=0x01 serial=" + host.serial + "\n";
  text += SysfsLink("bus/pci/devices/" + address, "../../../" + pciDir);
  text += SysfsLink(pciDir + "/driver", std::string("../../../bus/pci/drivers/") + host.driver);
  text += SysfsFile(netDir + "/ifindex", std::to_string(ifindex));
  text += SysfsFile(netDir + "/iflink", std::to_string(ifindex));
  text += SysfsLink(netDir + "/device", "../../../" + address);
  text += SysfsLink(std::string("class/net/") + host.netdev, "../../" + netDir);
  const std::pair<const char*, std::string> attributes[] = {
      {"node_name", std::string("0x") + host.nodeWwn},
      {"port_name", std::string("0x") + host.portWwn},
      {"symbolic_name", std::string("fcoe v0.1 over ") + host.netdev},
      {"port_id", "0x0b0" + std::to_string(ifindex) + "00"},
      {"port_type", "NPort (fabric via point-to-point)"},
      {"port_state", "Online"},
      {"speed", "10 Gbit"},
      {"supported_speeds", "10 Gbit"},
      {"maxframe_size", "2048 bytes"},
      {"supported_fc4s", Fc4Types()},
      {"active_fc4s", Fc4Types()},
      {"fabric_name", "0x100000051e0a0000"},
      {"supported_classes", "Class 3"},
  };
  for (const auto& attribute : attributes)
    text += SysfsFile(fcDir + "/" + attribute.first, attribute.second);
  const char* counters[] = {"seconds_since_last_reset",
                            "tx_frames",
                            "tx_words",
                            "rx_frames",
                            "rx_words",
                            "lip_count",
                            "nos_count",
                            "error_frames",
                            "dumped_frames",
                            "link_failure_count",
                            "loss_of_sync_count",
                            "loss_of_signal_count",
                            "prim_seq_protocol_err_count",
                            "invalid_tx_word_count",
                            "invalid_crc_count"};
  for (const char* counter : counters) text += SysfsFile(fcDir + "/statistics/" + counter, "0x10");
  text += SysfsLink(fcDir + "/device", std::string("../../../") + host.host);
  text += SysfsLink(std::string("class/fc_host/") + host.host, "../../" + fcDir);
  return text;
}

// A host with kHosts whose /etc/hba.conf is made by `hbaConf`; the
// extension, at the first path the bfahbaapi family tries, knows every
// host by its node WWN and records its calls.
std::string Description(const std::string& hbaConf) {
  std::string text = hbaConf;
  int ifindex = 2;
  for (const FcHost& host : kHosts) text += HostDescription(host, ifindex++);
  for (const auto& driver : kDriverVersions) {
    text += SysfsLink("bus/pci/drivers/" + driver.first + "/module",
                      "../../../../module/" + driver.first);
    text += SysfsFile("module/" + driver.first + "/version", driver.second);
  }
  text += "extension /usr/lib/bfahbaapi.so\nrecord=@HOST@/extension.calls\n";
  std::vector<CatalogueDevice> catalogue;
  for (const FcHost& host : kHosts) {
    std::string address = host.address;
    text += std::string("[adapter]\nname=extension-") + host.host +
            "\nnode_wwn=" + ColonWwn(host.nodeWwn) +
            "\nsubsystem_vendor=1657\nsubsystem_device=" + host.subsystemDevice +
            "\npci_domain=" + address.substr(2, 2) + "\npci_bus=" + address.substr(5, 2) +
            "\npci_function=" + address.substr(11, 1) + "\n";
    catalogue.push_back({"Fibre Channel HBA", DeviceKey(host), "Brocade " + DeviceKey(host),
                         "3.2.3.0", "3.2.3.0", "3.2.3.0", "120"});
  }
  std::reverse(catalogue.begin(), catalogue.end());
  return text + ReferenceFile(catalogue);
}

// Without the library the tests fail rather than skip: the dependency
// script installs it.
::testing::AssertionResult LibraryInstalled() {
  struct stat installed;
  if (stat(kInstalledLibrary, &installed) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << kInstalledLibrary << " is missing: install libhbalinux2 (scripts/install-deps.sh)";
}

struct LibraryCase {
  const char* name;
  std::string hbaConf;  // description lines that give /etc/hba.conf
  std::string path;     // where the run finds the library
};

void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.name; }

class RealHbaLibraryTest : public ::testing::TestWithParam<LibraryCase> {
#ifdef FCHBA_SANITIZED_BUILD
 protected:
  // LeakSanitizer meets the library's own leaks only after the library is
  // unloaded, when their frames are no longer told apart from ours: it
  // checks no leaks of these runs (valgrind does, in the plain build), the
  // sanitizers still check everything else.
  void SetUp() override {
    const char* options = getenv("ASAN_OPTIONS");
    hadOptions_ = options != nullptr;
    if (hadOptions_) savedOptions_ = options;
    setenv("ASAN_OPTIONS", (savedOptions_ + ":detect_leaks=0").c_str(), 1);
  }
  void TearDown() override {
    if (hadOptions_)
      setenv("ASAN_OPTIONS", savedOptions_.c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
  }

 private:
  bool hadOptions_ = false;
  std::string savedOptions_;
#endif
};

TEST_P(RealHbaLibraryTest, EveryHostInTheLibrarysOrderWithItsPciKey) {
  ASSERT_TRUE(LibraryInstalled());
  const LibraryCase& c = GetParam();
  SimHost host(Description(c.hbaConf));
  ASSERT_TRUE(host.built()) << host.buildError();

  // The library's own account of the hosts, in its order.
  HostRun listing = host.RunProgram(HBA_API_LIST, {c.path});
  ASSERT_EQ(listing.status, 0) << listing.err;
  std::vector<std::string> keysInLibraryOrder;
  std::istringstream lines(listing.out);
  std::string name, nodeWwn, portWwn, driverVersion;
  while (lines >> name >> nodeWwn >> portWwn >> driverVersion) {
    SCOPED_TRACE(name);
    auto found = std::find_if(std::begin(kHosts), std::end(kHosts),
                              [&](const FcHost& h) { return nodeWwn == h.nodeWwn; });
    ASSERT_NE(found, std::end(kHosts)) << "a node WWN the sysfs does not hold: " << nodeWwn;
    EXPECT_EQ(portWwn, found->portWwn);
    EXPECT_EQ(driverVersion, kDriverVersions.at(found->driver));
    keysInLibraryOrder.push_back(DeviceKey(*found));
  }
  std::vector<std::string> everyKey;
  for (const FcHost& h : kHosts) everyKey.push_back(DeviceKey(h));
  ASSERT_TRUE(std::is_permutation(keysInLibraryOrder.begin(), keysInLibraryOrder.end(),
                                  everyKey.begin(), everyKey.end()))
      << listing.out;

  HostRun run = host.Run({"/d", "discovery.xml"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, kDiscoveryOutput);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(host.Log(), kDiscoveryOutput);
  EXPECT_EQ(DocumentValues(host.PackageFile("discovery.xml"), "device_id"), keysInLibraryOrder);
  // The library was freed and loaded again around each host's search of
  // the extension.
  std::string calls = host.HostFile("extension.calls");
  size_t searches = 0;
  for (size_t at = calls.find("TESKFC_LoadLibrary\n"); at != std::string::npos;
       at = calls.find("TESKFC_LoadLibrary\n", at + 1))
    ++searches;
  EXPECT_EQ(searches, std::size(kHosts));
}

// The library's answers captured and replayed by the simulated library
// give the same run.
TEST_P(RealHbaLibraryTest, CaptureReplaysTheSameRun) {
  ASSERT_TRUE(LibraryInstalled());
  std::string description = Description(GetParam().hbaConf);
  SimHost captured(description);
  ASSERT_TRUE(captured.built()) << captured.buildError();
  std::string capture = captured.dir() + "/capture.json";
  HostRun capturing =
      captured.RunProgram(FCHBA_BINARY_DIR "/fchba-capture", {"--output", capture});
  ASSERT_EQ(capturing.status, 0) << capturing.err;
  // Only the catalogue is not part of the capture.
  SimHost replayed(description.substr(description.find("file reference.xml\n")) + "capture " +
                   capture + "\n");
  ASSERT_TRUE(replayed.built()) << replayed.buildError();

  HostRun original = captured.Run({"/d", "discovery.xml"});
  HostRun replay = replayed.Run({"/d", "discovery.xml"});

  EXPECT_EQ(original.status, 3);
  EXPECT_EQ(replay.status, original.status);
  EXPECT_EQ(replay.out, original.out);
  EXPECT_EQ(replayed.Log(), captured.Log());
  EXPECT_EQ(DocumentValues(captured.PackageFile("discovery.xml"), "device_id").size(),
            std::size(kHosts));
  EXPECT_EQ(replayed.PackageFile("discovery.xml"), captured.PackageFile("discovery.xml"));
}

TEST(RealHbaLibraryMemcheckTest, DiscoveryRunHasNoMemoryError) {
#ifdef FCHBA_SANITIZED_BUILD
  GTEST_SKIP() << "valgrind cannot run a sanitizer build; there the sanitizers check the runs";
#endif
  ASSERT_TRUE(LibraryInstalled());
  SimHost host(
      Description("library-file hbalinux /usr/lib/libhbalinux.so.2 "
                  "/usr/lib/x86_64-linux-gnu/libhbalinux.so.2\n"));
  ASSERT_TRUE(host.built()) << host.buildError();
  std::string report = host.dir() + "/valgrind.txt";
  // The library is unloaded before the leak check: only with its symbols
  // kept do the suppressions recognise its frames.
  HostRun run = host.RunProgram(
      "/usr/bin/valgrind",
      {"--error-exitcode=99", "--leak-check=full", "--errors-for-leak-kinds=definite",
       "--keep-debuginfo=yes", "--suppressions=" FCHBA_SOURCE_DIR "/tests/e2e/libhbalinux.supp",
       "--log-file=" + report, kUpdateProgram, "/d", "discovery.xml"});
  EXPECT_EQ(run.status, 3) << run.err << ReadWholeFile(report);
  EXPECT_EQ(run.out, kDiscoveryOutput);
  EXPECT_EQ(DocumentValues(host.PackageFile("discovery.xml"), "device_id").size(),
            std::size(kHosts));
  EXPECT_NE(ReadWholeFile(report).find("ERROR SUMMARY: 0 errors"), std::string::npos)
      << ReadWholeFile(report);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RealHbaLibraryTest,
    ::testing::Values(LibraryCase{"AsInstalled", "hbaconf hbalinux\\t/usr/lib/libhbalinux.so.2\n",
                                  "/usr/lib/libhbalinux.so.2"},
                      LibraryCase{"Multiarch",
                                  "library-file hbalinux /usr/lib/libhbalinux.so.2 "
                                  "/usr/lib/x86_64-linux-gnu/libhbalinux.so.2\n",
                                  "/usr/lib/x86_64-linux-gnu/libhbalinux.so.2"}),
    [](const ::testing::TestParamInfo<LibraryCase>& info) { return info.param.name; });

}  // namespace

// Vendor libraries and an /etc/hba.conf that misbehave: too many adapters
// or slots, texts without a NUL, absurd port counts, failing queries and
// overlong lines. Every run must end with a defined status and a whole log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sim_host.h"

namespace {

const char kSeparator[] = "---------------------------------------------------\n";
const char kRunStart[] =
    "Loading references...done.\n"
    "Performing discovery...\n";
const char kDocumentDone[] = "Generating self-discovery XML...done.\n";
const char kNoAdapters[] = "WARNING! : No supported adapters found.\n";
const char kFailedStatus[] = "MRA get returned failed status!\n";

// A Brocade adapter at 0000:0b:00.0 with subsystem 1657:0014, known to the
// extension of its own library; its HBA API VendorSpecificID says 1657:0099.
const char kGoodAdapter[] =
    "[adapter]\n"
    "name=brocade-good\n"
    "node_wwn=20:00:00:05:1e:0a:1b:2c\n"
    "vendor_specific_id=0x00991657\n"
    "subsystem_vendor=1657\n"
    "subsystem_device=0014\n"
    "pci_bus=0b\n"
    "[port]\n"
    "port_wwn=10:00:00:05:1e:0a:1b:2c\n";
const char kGoodDevice[] =
    "pci 0000:0b:00.0 vendor=0x1657 device=0x0013 subsystem_vendor=0x1657 "
    "subsystem_device=0x0014\n";
const char kGoodKey[] = "1657.0013.1657.0014";

CatalogueDevice Device(const std::string& deviceId) {
  return {"Fibre Channel HBA", deviceId, "model " + deviceId, "", "3.2.3.0", "", "120"};
}

// The catalogue of most hosts here: the good adapter, an adapter read with
// the defaults, and one whose extension did not answer.
std::string Catalogue() {
  return ReferenceFile({Device("0000.0000"), Device(kGoodKey), Device("1657.0099")});
}

std::string DiscoveryLog() { return std::string(kSeparator) + kRunStart + kDocumentDone; }

// What a /d run prints when `failed` adapters could not be read.
std::string DiscoveryOutput(int failed) {
  std::string out = std::string(kSeparator) + kRunStart;
  for (int i = 0; i < failed; ++i) out += kFailedStatus;
  return out + kDocumentDone;
}

std::vector<std::string> DeviceIds(const SimHost& host) {
  return DocumentValues(host.PackageFile("discovery.xml"), "device_id");
}

int CountLines(const std::string& text, const std::string& prefix) {
  int count = 0;
  for (std::string::size_type at = 0; at < text.size();) {
    if (text.compare(at, prefix.size(), prefix) == 0) ++count;
    std::string::size_type end = text.find('\n', at);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return count;
}

// `count` adapters unknown to the extension; adapter i has the key
// 1657.<first + i as four hex digits>.
std::string NumberedAdapters(const std::string& prefix, int first, int count) {
  std::string lines;
  for (int i = first; i < first + count; ++i) {
    char id[16];
    snprintf(id, sizeof(id), "%04x", i);
    lines += "[adapter]\nname=" + prefix + "-" + std::to_string(i) +
             "\nvendor_specific_id=0x" + id + "1657\nextension=no\n[port]\n";
  }
  return lines;
}

TEST(HostilePeersTest, AdaptersPastTheSixtyFourthAreIgnored) {
  // 35 adapters in each of two libraries: the second library's last six
  // find no room in the name table.
  std::vector<CatalogueDevice> devices;
  std::vector<std::string> expected;
  for (int i = 0; i < 70; ++i) {
    char id[16];
    snprintf(id, sizeof(id), "1657.%04x", i);
    devices.push_back(Device(id));
    if (i < 64) expected.push_back(id);
  }
  SimHost host("library bfa /usr/lib/hbasim/bfahbaapi.so\n" + NumberedAdapters("first", 0, 35) +
               "library bfb /usr/lib64/hbasim/bfahbaapi.so\n"
               "record=@HOST@/second.calls\n" +
               NumberedAdapters("second", 35, 35) + ReferenceFile(devices));
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.Run({"/d", "discovery.xml"});

  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, DiscoveryOutput(0));
  EXPECT_EQ(host.Log(), DiscoveryLog());
  EXPECT_EQ(DeviceIds(host), expected);
  std::string calls = host.HostFile("second.calls");
  EXPECT_EQ(CountLines(calls, "GetAdapterAttributes "), 29) << calls;
  EXPECT_EQ(CountLines(calls, "OpenAdapter second-64"), 0) << calls;
}

TEST(HostilePeersTest, TextsWithoutNulAreCutAtTheirFieldSize) {
  // The first adapter's name fills the 256-byte buffer: the name table
  // keeps 63 characters, a name the library does not know, so nothing
  // else of it can be read. The second adapter's attribute texts fill
  // their arrays; its option ROM version runs straight into the firmware
  // version's array.
  SimHost host(
      "library bfa /usr/lib/hbasim/bfahbaapi.so\n"
      "record=@HOST@/calls\n"
      "[adapter]\n"
      "name=brocade-long-name\n"
      "fill_name=yes\n"
      "vendor_specific_id=0x00991657\n"
      "[port]\n"
      "[adapter]\n"
      "name=brocade-full-texts\n"
      "fill_texts=yes\n"
      "model=M\n"
      "option_rom_version=ab\n"
      "firmware_version=Z\n"
      "node_wwn=20:00:00:05:1e:0a:1b:2c\n"
      "subsystem_vendor=1657\n"
      "subsystem_device=0014\n"
      "pci_bus=0b\n"
      "[port]\n"
      "port_wwn=10:00:00:05:1e:0a:1b:2c\n"
      "port_symbolic_name=P\n" +
      std::string(kGoodDevice) + Catalogue());
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.Run({"/d", "discovery.xml"});

  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, DiscoveryOutput(1));
  EXPECT_EQ(host.Log(), DiscoveryLog());
  EXPECT_EQ(DeviceIds(host), (std::vector<std::string>{"0000.0000", kGoodKey}));
  std::string longName;
  while (longName.size() < 63) longName += "brocade-long-name";
  longName.resize(63);
  // Every open of that adapter asks for the name as the table keeps it.
  std::string calls = host.HostFile("calls");
  EXPECT_GT(CountLines(calls, "OpenAdapter " + longName + "\n"), 0) << calls;
  EXPECT_EQ(CountLines(calls, "OpenAdapter " + longName + "\n"),
            CountLines(calls, "OpenAdapter brocade-long")) << calls;

  std::string romVersion;
  while (romVersion.size() < 255) romVersion += "ab";
  romVersion.resize(255);
  std::vector<std::string> active =
      DocumentValues(host.PackageFile("discovery.xml"), "active_version");
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[1], romVersion);
}

TEST(HostilePeersTest, HugePortCountEndsAfterTheMaximumPorts) {
  // After the good adapter, one that reports 4294967295 ports and has
  // none: the refresh stops after the sane maximum.
  SimHost host(
      "library bfa /usr/lib/hbasim/bfahbaapi.so\n"
      "record=@HOST@/calls\n" +
      std::string(kGoodAdapter) + "[adapter]\nnumber_of_ports=4294967295\n" + kGoodDevice +
      Catalogue());
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.RunProgram("/usr/bin/timeout", {"120", kUpdateProgram, "/d", "discovery.xml"});

  ASSERT_EQ(run.status, 3) << "124 means the refresh did not end";
  EXPECT_EQ(run.out, DiscoveryOutput(1));
  EXPECT_EQ(host.Log(), DiscoveryLog());
  EXPECT_EQ(DeviceIds(host), (std::vector<std::string>{kGoodKey, "0000.0000"}));
  EXPECT_EQ(CountLines(host.HostFile("calls"), "GetAdapterPortAttributes 2 "), 256);
}

TEST(HostilePeersTest, AdaptersWhoseQueriesFailKeepTheDefaults) {
  std::string failing;
  for (const char* fail : {"name", "open", "attributes", "name,open,attributes"}) {
    failing += std::string("[adapter]\nname=failing-") + fail +
               "\nvendor_specific_id=0x00991657\nfail=" + fail + "\n[port]\n";
  }
  SimHost host("library bfa /usr/lib/hbasim/bfahbaapi.so\n" + failing + kGoodAdapter +
               kGoodDevice + Catalogue());
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.Run({"/d", "discovery.xml"});

  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, DiscoveryOutput(4));
  EXPECT_EQ(host.Log(), DiscoveryLog());
  EXPECT_EQ(DeviceIds(host), (std::vector<std::string>{"0000.0000", "0000.0000", "0000.0000",
                                                       "0000.0000", kGoodKey}));
}

struct ExtensionCase {
  const char* name;
  const char* fail;      // the extension library's injected failures
  const char* lastCall;  // the last call the extension records
  const char* deviceId;
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }

class FailingExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

// The HBA API library is not the extension, so the extension library is
// loaded on its own; when it fails, the adapter keeps the HBA API's
// VendorSpecificID and is looked for on bus 0.
TEST_P(FailingExtensionTest, AdapterKeepsTheHbaApiIdentity) {
  const ExtensionCase& c = GetParam();
  SimHost host(std::string("library bfa /usr/lib/hbasim/libbfa.so\n") + kGoodAdapter +
               "extension /usr/lib/bfahbaapi.so\n"
               "record=@HOST@/extension.calls\n"
               "fail=" + c.fail + "\n" + kGoodAdapter + kGoodDevice + Catalogue());
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.Run({"/d", "discovery.xml"});

  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, DiscoveryOutput(0));
  EXPECT_EQ(host.Log(), DiscoveryLog());
  EXPECT_EQ(DeviceIds(host), std::vector<std::string>{c.deviceId});
  std::string calls = host.HostFile("extension.calls");
  std::string::size_type last = calls.rfind('\n', calls.size() - 2);
  EXPECT_EQ(calls.substr(last == std::string::npos ? 0 : last + 1),
            std::string(c.lastCall) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingExtensionTest,
    ::testing::Values(
        ExtensionCase{"NoFailure", "", "TESKFC_FreeLibrary", kGoodKey},
        ExtensionCase{"Load", "teskfc_load", "TESKFC_LoadLibrary", "1657.0099"},
        ExtensionCase{"Name", "teskfc_name", "TESKFC_FreeLibrary", "1657.0099"},
        ExtensionCase{"Open", "teskfc_open", "TESKFC_FreeLibrary", "1657.0099"},
        ExtensionCase{"Attributes", "teskfc_attributes", "TESKFC_FreeLibrary", "1657.0099"},
        ExtensionCase{"Every", "teskfc_load,teskfc_name,teskfc_open,teskfc_attributes",
                      "TESKFC_LoadLibrary", "1657.0099"}),
    [](const ::testing::TestParamInfo<ExtensionCase>& info) { return info.param.name; });

struct ConfCase {
  const char* name;
  std::string hbaconf;  // the lines of /etc/hba.conf
  bool found;           // whether the one library's adapter is found
};

void PrintTo(const ConfCase& c, std::ostream* os) { *os << c.name; }

const char kLibraryLine[] = "bfa\t/usr/lib/hbasim/bfahbaapi.so\n";

// `count` lines whose name and path are longer than their slot fields and
// name no library; each takes a slot all the same.
std::string OverlongLines(int count) {
  std::string line = std::string(100, 'n') + "\t/usr/lib/" + std::string(380, 'p') + ".so\n";
  std::string lines;
  for (int i = 0; i < count; ++i) lines += line;
  return lines;
}

// The library's path made `length` characters long with extra slashes.
std::string PaddedPath(size_t length, const std::string& tail) {
  std::string path = "/usr/lib/hbasim/";
  std::string file = "bfahbaapi.so" + tail;
  return path + std::string(length - path.size() - file.size(), '/') + file;
}

class HbaConfTest : public ::testing::TestWithParam<ConfCase> {};

TEST_P(HbaConfTest, SlotsAndLinesStayInBounds) {
  const ConfCase& c = GetParam();
  std::string description = "extension /usr/lib/hbasim/bfahbaapi.so\n" + std::string(kGoodAdapter);
  std::string::size_type start = 0;
  while (start < c.hbaconf.size()) {
    std::string::size_type end = c.hbaconf.find('\n', start);
    std::string line = c.hbaconf.substr(start, end - start);
    std::string escaped;
    for (char ch : line) escaped += ch == '\t' ? std::string("\\t") : std::string(1, ch);
    description += "hbaconf " + escaped + "\n";
    start = end + 1;
  }
  SimHost host(description + kGoodDevice + Catalogue());
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_EQ(host.HostFile("etc/upper/hba.conf"), c.hbaconf);

  HostRun run = host.Run({"/d", "discovery.xml"});

  if (c.found) {
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(host.Log(), DiscoveryLog());
    EXPECT_EQ(DeviceIds(host), std::vector<std::string>{kGoodKey});
  } else {
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(host.Log(), std::string(kSeparator) + kRunStart + kNoAdapters);
    EXPECT_FALSE(host.PackageFileExists("discovery.xml"));
  }
  EXPECT_EQ(run.out, host.Log());
}

// A FIFO named as a library, alone or behind a link, would hold the
// loader forever: it is not opened, and the next line's library loads.
TEST(HbaConfFifoTest, FifoNamedAsALibraryIsPassedOver) {
  SimHost host("extension /usr/lib/hbasim/bfahbaapi.so\n" + std::string(kGoodAdapter) +
               "hbaconf fifo\t/usr/lib/hbasim/fifo.so\n"
               "hbaconf link\t/usr/lib/hbasim/link.so\n"
               "hbaconf " + std::string(kLibraryLine, strlen(kLibraryLine) - 1) + "\n" +
               kGoodDevice + Catalogue());
  ASSERT_TRUE(host.built()) << host.buildError();
  std::string libraries = host.dir() + "/usrlib/upper/hbasim";
  ASSERT_EQ(0, system(("mkfifo " + libraries + "/fifo.so && ln -s fifo.so " + libraries +
                       "/link.so").c_str()));

  HostRun run = host.Wait(host.Start(kUpdateProgram, {"/d", "discovery.xml"}), 120);

  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(host.Log(), DiscoveryLog());
  EXPECT_EQ(DeviceIds(host), std::vector<std::string>{kGoodKey});
}

INSTANTIATE_TEST_SUITE_P(
    Files, HbaConfTest,
    ::testing::Values(
        ConfCase{"LibraryInTheLastSlot", OverlongLines(31) + kLibraryLine, true},
        ConfCase{"LibraryPastTheLastSlot", OverlongLines(32) + kLibraryLine, false},
        // A line is read as its first 511 characters: what follows them on
        // the line is no line of its own.
        ConfCase{"LineOverFiveHundredElevenCharacters",
                 std::string(511, 'x') + kLibraryLine, false},
        ConfCase{"CommentHidingALibraryLine", "#" + std::string(510, 'c') + kLibraryLine, false},
        ConfCase{"CommentOfSixHundredCharactersBeforeALibraryLine",
                 "#" + std::string(599, 'c') + "\n" + kLibraryLine, true},
        ConfCase{"LibraryLineOfSixHundredCharacters",
                 std::string(kLibraryLine, strlen(kLibraryLine) - 1) + " " +
                     std::string(600 - strlen(kLibraryLine), 'c') + "\n",
                 true},
        ConfCase{"PathFillingItsField", "bfa\t" + PaddedPath(255, "") + "\n", true},
        // Cut to its field, this path would name the library.
        ConfCase{"PathLongerThanItsField", "bfa\t" + PaddedPath(257, "xx") + "\n", false}),
    [](const ::testing::TestParamInfo<ConfCase>& info) { return info.param.name; });

}  // namespace

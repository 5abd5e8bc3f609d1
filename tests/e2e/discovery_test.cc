// Discovery through the HBA API libraries, the vendor extension and sysfs,
// seen through /d on a simulated host.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim_host.h"

namespace {

const char kSeparator[] = "---------------------------------------------------\n";
const char kDiscoveryLog[] =
    "Loading references...done.\n"
    "Performing discovery...\n"
    "Generating self-discovery XML...done.\n";
const char kNoAdaptersLog[] =
    "Loading references...done.\n"
    "Performing discovery...\n"
    "WARNING! : No supported adapters found.\n";
const char kFailedStatus[] = "MRA get returned failed status!\n";

// A Brocade adapter in PCI slot 0000:0b:00.1 with subsystem 1657:0014.
const char kBrocadeAdapter[] =
    "[adapter]\n"
    "name=brocade-sim-0\n"
    "node_wwn=20:00:00:05:1e:0a:1b:2c\n"
    "model=Brocade-825\n"
    "driver_version=3.2.7.0\n"
    "firmware_version=3.2.7.0\n"
    "option_rom_version=BIOS 3.2.1.0\n"
    "vendor_specific_id=0x00991657\n"
    "subsystem_vendor=1657\n"
    "subsystem_device=0014\n"
    "pci_bus=0b\n"
    "pci_function=1\n"
    "[port]\n"
    "port_wwn=10:00:00:05:1e:0a:1b:2c\n";
const char kBrocadeDevice[] =
    "pci 0000:0b:00.1 vendor=0x1657 device=0x0013 subsystem_vendor=0x1657 "
    "subsystem_device=0x0014\n";

CatalogueDevice Device(const std::string& deviceId, const std::string& model) {
  return {"Fibre Channel HBA", deviceId, model, "3.2.3.0", "3.2.3.0", "3.2.3.0", "120"};
}

TEST(DiscoveryTest, AdapterKnownToTheCatalogue) {
  // The library is not the extension, so the extension is loaded on its
  // own; the catalogue writes the key in upper case.
  SimHost host(std::string("library bfa /usr/lib/hbasim/libbfa.so\n") + kBrocadeAdapter +
               "extension /usr/lib/bfahbaapi.so\n" + kBrocadeAdapter + kBrocadeDevice +
               ReferenceFile({Device("1657.0017.1657.0014", "Brocade 1860"),
                              Device("1657.0013.1657.0014", "Brocade 825")}));
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.Run({"/d", "discovery.xml"});
  EXPECT_EQ(run.status, 3);
  std::string log = std::string(kSeparator) + kDiscoveryLog;
  EXPECT_EQ(run.out, log);
  EXPECT_EQ(host.Log(), log);
  EXPECT_EQ(host.PackageFile("discovery.xml"),
            "<?xml version=\"1.0\"?>\n"
            "<vantor_rom_discovery version=\"2.0.0.0\">\n"
            "  <type value=\"Fibre Channel HBA\"/>\n"
            "  <alt_name value=\"\"/>\n"
            "  <version value=\"\"/>\n"
            "  <takes_effect value=\"\"/>\n"
            "  <devices>\n"
            "    <device>\n"
            "      <device_id value=\"1657.0013.1657.0014\"/>\n"
            "      <product_id value=\"Brocade 825\"/>\n"
            "      <busnumber value=\"\"/>\n"
            "      <funcnumber value=\"\"/>\n"
            "      <fw_item>\n"
            "        <type value=\"Boot BIOS ROM\"/>\n"
            "        <firmware_id value=\"\"/>\n"
            "        <version value=\"3.2.3.0\"/>\n"
            "        <active_version value=\"3.2.1.0\"/>\n"
            "        <action value=\"upgrade\"/>\n"
            "        <duration value=\"120\"/>\n"
            "        <message value=\"\"/>\n"
            "        <shared value=\"no\"/>\n"
            "      </fw_item>\n"
            "    </device>\n"
            "  </devices>\n"
            "</vantor_rom_discovery>\n");

  // A second, silent run appends to the log and prints nothing.
  run = host.Run({"/s", "/d", "discovery.xml"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(host.Log(), log + log);
}

TEST(DiscoveryTest, AdaptersOfTwoLibrariesInLibraryOrder) {
  // Each library is its own extension. The first has two adapters, so the
  // first adapter must outlive the reading of the second.
  SimHost host(
      "library bfa /usr/lib/hbasim/bfahbaapi.so\n"
      "record=@HOST@/bfa.calls\n"
      "[adapter]\n"
      "name=brocade-sim-0\n"
      "node_wwn=20:00:00:05:1e:00:00:01\n"
      "subsystem_vendor=1657\n"
      "subsystem_device=0014\n"
      "pci_bus=0b\n"
      "[port]\n"
      "[adapter]\n"
      "name=brocade-sim-1\n"
      "node_wwn=20:00:00:05:1e:00:00:02\n"
      "subsystem_vendor=1657\n"
      "subsystem_device=0022\n"
      "pci_bus=0c\n"
      "[port]\n"
      "library ql /usr/lib/hbasim/libqlsdm.so\n"
      "record=@HOST@/ql.calls\n"
      "[adapter]\n"
      "name=qlogic-sim-0\n"
      "node_wwn=20:00:00:e0:8b:00:00:03\n"
      "subsystem_vendor=1077\n"
      "subsystem_device=015C\n"
      "pci_bus=0d\n"
      "pci_domain=01\n"
      "[port]\n"
      "pci 0000:0b:00.0 vendor=0x1657 device=0x0013 subsystem_vendor=0x1657 subsystem_device=0x0014\n"
      "pci 0000:0c:00.0 vendor=0x1657 device=0x0013 subsystem_vendor=0x1657 subsystem_device=0x0022\n"
      "pci 0001:0d:00.0 vendor=0x1077 device=0x2532 subsystem_vendor=0x1077 subsystem_device=0x015c\n" +
      ReferenceFile({Device("1077.2532.1077.015c", "QLE2562"), Device("1657.0013.1657.0022", "Brocade 825"),
                     Device("1657.0013.1657.0014", "Brocade 815")}));
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.Run({"/s", "/d", "discovery.xml"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(DocumentValues(host.PackageFile("discovery.xml"), "device_id"),
            (std::vector<std::string>{"1657.0013.1657.0014", "1657.0013.1657.0022",
                                      "1077.2532.1077.015c"}));
  // The adapters are destroyed at the end, which frees both libraries.
  for (const char* calls : {"bfa.calls", "ql.calls"}) {
    std::string record = host.HostFile(calls);
    EXPECT_EQ(record.substr(record.rfind('\n', record.size() - 2) + 1), "FreeLibrary\n") << calls;
  }
}

struct KeyCase {
  const char* name;
  std::string extensionLines;  // added to the adapter's configuration
  std::string sysfs;           // description lines of the fake sysfs
  std::string deviceId;        // of the one device in the document
};

// Written into a shell command unquoted, this name would touch a file.
const char kHostileDir[] =
    "devices/x'; touch @HOST@/injected; echo '$(touch @HOST@/injected)/0000:0b:00.1/";

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class DeviceKeyTest : public ::testing::TestWithParam<KeyCase> {};

// One adapter whose HBA API VendorSpecificID is 1657:0099 and whose
// extension record says 1657:0014 at 0000:0b:00.1, unless the case
// changes that.
TEST_P(DeviceKeyTest, KeyFromSysfsAndExtension) {
  const KeyCase& c = GetParam();
  SimHost host(
      "library bfa /usr/lib/hbasim/bfahbaapi.so\n"
      "[adapter]\n"
      "name=brocade-sim-0\n"
      "node_wwn=20:00:00:05:1e:0a:1b:2c\n"
      "vendor_specific_id=0x00991657\n"
      "subsystem_vendor=1657\n"
      "subsystem_device=0014\n"
      "pci_bus=0b\n"
      "pci_function=1\n" +
      c.extensionLines + "[port]\n" + c.sysfs +
      // Every key an error could give is known, so that a wrong one shows.
      ReferenceFile({Device("1657.0013.1657.0014", "full"), Device("1657.0014", "subsystem only"),
                     Device("1657.0099", "no extension"), Device("dead.beef.1657.0014", "count of 1"),
                     Device("0000.0000.1657.0099", "bus 0")}));
  ASSERT_TRUE(host.built()) << host.buildError();
  HostRun run = host.Run({"/d", "discovery.xml"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(DocumentValues(host.PackageFile("discovery.xml"), "device_id"),
            std::vector<std::string>{c.deviceId});
  // No directory name may run a command of its own.
  EXPECT_FALSE(host.HostFileExists("injected"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DeviceKeyTest,
    ::testing::Values(
        KeyCase{"Full", "", kBrocadeDevice, "1657.0013.1657.0014"},
        KeyCase{"NoSysfsDirectory", "",
                "pci 0000:0c:00.1 vendor=0x1657 device=0x0013 subsystem_vendor=0x1657 "
                "subsystem_device=0x0014\n",
                "1657.0014"},
        KeyCase{"SysfsDirectoryWithoutDeviceEntry", "",
                std::string(kBrocadeDevice) + "pci 0000:0b:00.1 missing=device\n", "1657.0014"},
        // A directory where only one subsystem id matches is no match,
        // alone or beside the right one (the unit tests cover every
        // listing order of the pair).
        KeyCase{"CountOfOneAlone", "",
                "pci 0000:0b:00.1 vendor=0xdead device=0xbeef "
                "subsystem_vendor=0x1657 subsystem_device=0x0015\n",
                "1657.0014"},
        KeyCase{"CountOfOnePassedOver", "",
                "pci 0000:0b:00.1 under=devices/pci0000:00 vendor=0xdead device=0xbeef "
                "subsystem_vendor=0x1657 subsystem_device=0x0015\n"
                "pci 0000:0b:00.1 under=devices/pci0000:01 vendor=0x1657 device=0x0013 "
                "subsystem_vendor=0x1657 subsystem_device=0x0014\n",
                "1657.0013.1657.0014"},
        // The search then looks at bus 0 with the HBA API's own id.
        KeyCase{"UnknownToTheExtension", "extension=no\n", kBrocadeDevice, "1657.0099"},
        KeyCase{"UnknownToTheExtensionButInSysfs", "extension=no\n",
                "pci 0000:00:05.0 vendor=0x0000 device=0x0000 subsystem_vendor=0x1657 "
                "subsystem_device=0x0099\n",
                "0000.0000.1657.0099"},
        KeyCase{"HostileDirectoryName", "",
                std::string("sysfs ") + kHostileDir + "subsystem_vendor\n0x1657\nend\n" +
                    "sysfs " + kHostileDir + "subsystem_device\n0x0014\nend\n" +
                    "sysfs " + kHostileDir + "vendor\n0x1657\nend\n" +
                    "sysfs " + kHostileDir + "device\n0x0013\nend\n",
                "1657.0013.1657.0014"}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST(DiscoveryTest, AdapterWhoseRefreshFailedIsKept) {
  // The first adapter's attributes cannot be read: it keeps the defaults
  // (zero WWN, so the extension does not know it either) and the key
  // 0000.0000. The second adapter's statistics fail.
  SimHost host(std::string(
                   "library bfa /usr/lib/hbasim/bfahbaapi.so\n"
                   "[adapter]\n"
                   "name=brocade-sim-1\n"
                   "node_wwn=20:00:00:05:1e:00:00:01\n"
                   "subsystem_vendor=1657\n"
                   "subsystem_device=0022\n"
                   "fail=attributes\n"
                   "[port]\n") +
               kBrocadeAdapter + "statistics=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\nfail=statistics\n" +
               kBrocadeDevice +
               ReferenceFile({Device("0000.0000", "defaults"), Device("1657.0013.1657.0014", "825")}));
  ASSERT_TRUE(host.built()) << host.buildError();
  HostRun run = host.Run({"/s", "/d", "discovery.xml"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, std::string(kFailedStatus) + kFailedStatus);
  EXPECT_EQ(host.Log(), std::string(kSeparator) + kDiscoveryLog);
  EXPECT_EQ(DocumentValues(host.PackageFile("discovery.xml"), "device_id"),
            (std::vector<std::string>{"0000.0000", "1657.0013.1657.0014"}));
}

TEST(DiscoveryTest, EmptyCatalogueStillWritesTheDocument) {
  SimHost host(std::string("library bfa /usr/lib/hbasim/bfahbaapi.so\n") + kBrocadeAdapter +
               kBrocadeDevice + ReferenceFile({}));
  ASSERT_TRUE(host.built()) << host.buildError();
  EXPECT_EQ(host.Run({"/d", "discovery.xml"}).status, 3);
  EXPECT_EQ(host.PackageFile("discovery.xml"),
            "<?xml version=\"1.0\"?>\n"
            "<vantor_rom_discovery version=\"2.0.0.0\">\n"
            "  <type value=\"\"/>\n"
            "  <alt_name value=\"\"/>\n"
            "  <version value=\"\"/>\n"
            "  <takes_effect value=\"\"/>\n"
            "  <devices/>\n"
            "</vantor_rom_discovery>\n");
}

struct NoAdapterCase {
  const char* name;
  std::string host;
};

void PrintTo(const NoAdapterCase& c, std::ostream* os) { *os << c.name; }

class NoAdapterTest : public ::testing::TestWithParam<NoAdapterCase> {};

TEST_P(NoAdapterTest, WarnsAndWritesNoDocument) {
  SimHost host(GetParam().host + ReferenceFile({Device("1657.0013.1657.0014", "825")}));
  ASSERT_TRUE(host.built()) << host.buildError();
  HostRun run = host.Run({"/d", "discovery.xml"});
  std::string log = std::string(kSeparator) + kNoAdaptersLog;
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.out, log);
  EXPECT_EQ(host.Log(), log);
  EXPECT_FALSE(host.PackageFileExists("discovery.xml"));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, NoAdapterTest,
    ::testing::Values(
        NoAdapterCase{"NoHbaConf", std::string("no-hbaconf\n") + kBrocadeDevice},
        NoAdapterCase{"EmptyHbaConf", kBrocadeDevice},
        NoAdapterCase{"LibraryWithoutAdapters", "library bfa /usr/lib/hbasim/bfahbaapi.so\n"},
        NoAdapterCase{"LibraryFailsToRegister",
                      std::string("library bfa /usr/lib/hbasim/bfahbaapi.so\nfail=register\n") +
                          kBrocadeAdapter},
        NoAdapterCase{"LibraryMissing", "hbaconf bfa\t/usr/lib/hbasim/missing.so\n"}),
    [](const ::testing::TestParamInfo<NoAdapterCase>& info) { return info.param.name; });

}  // namespace

#include "hba/pci_identity.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One device directory of the fake sysfs: its path below the root and the
// content of its entries (an entry not listed does not exist).
struct Device {
  std::string dir;
  std::map<std::string, std::string> entries;
};

std::map<std::string, std::string> Entries(const std::string& vendor, const std::string& device,
                                           const std::string& subsystemVendor,
                                           const std::string& subsystemDevice) {
  return {{"vendor", vendor},
          {"device", device},
          {"subsystem_vendor", subsystemVendor},
          {"subsystem_device", subsystemDevice}};
}

struct Case {
  const char* name;
  std::vector<Device> devices;
  uint8_t domain, bus, function;
  uint16_t subsystemVendor, subsystemDevice;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PciIdentityTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pciidXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  void Add(const fs::path& root, const Device& device) {
    fs::path dir = root / device.dir;
    fs::create_directories(dir);
    for (const auto& entry : device.entries) std::ofstream(dir / entry.first) << entry.second;
  }
  void Add(const Device& device) { Add(root_, device); }

  fs::path root_;
};

const std::map<std::string, std::string> kQLogic = Entries("0x1077\n", "0x2532\n", "0x1077\n", "0x015c\n");

// The search takes the first directory `find` lists that passes, and the
// order `find` lists directories in belongs to the file system: by name
// hash, by creation, or either way round. So every case is built once for
// each order of creation and each assignment of sibling parent names
// ("p0", "p1", ...), and must give the same answer in all of them; one of
// them lists the directory that must be passed over first.
TEST_P(PciIdentityTest, FindsTheDeviceDirectoryInAnyListingOrder) {
  const Case& c = GetParam();
  const size_t count = c.devices.size();
  std::vector<size_t> creation(count), parents(count);
  for (size_t i = 0; i < count; ++i) creation[i] = parents[i] = i;
  int tree = 0;
  do {
    do {
      fs::path root = root_ / ("tree" + std::to_string(tree++));
      for (size_t i : creation) {
        Device placed = c.devices[i];
        placed.dir = "p" + std::to_string(parents[i]) + "/" + placed.dir;
        Add(root, placed);
      }
      fs::create_directories(root);
      EXPECT_EQ(LookUpPciIdentityUnder(root.string(), c.domain, c.bus, c.function,
                                       c.subsystemVendor, c.subsystemDevice),
                c.expected)
          << "tree " << root;
    } while (std::next_permutation(parents.begin(), parents.end()));
  } while (std::next_permutation(creation.begin(), creation.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Searches, PciIdentityTest,
    ::testing::Values(
        Case{"Found", {{"devices/pci0000:00/0000:00:03.0/0000:0b:00.1", kQLogic}},
             0, 0x0b, 1, 0x1077, 0x015c, "10772532"},
        Case{"IdsIgnoreCase",
             {{"devices/0000:0b:00.0", Entries("0x10DF\n", "0xF100\n", "0x10DF\n", "0xF1AB\n")}},
             0, 0x0b, 0, 0x10df, 0xf1ab, "10dff100"},
        Case{"DomainOfFourDigits", {{"devices/0001:0b:00.1", kQLogic}},
             1, 0x0b, 1, 0x1077, 0x015c, "10772532"},
        Case{"OtherDomain", {{"devices/0001:0b:00.1", kQLogic}}, 0, 0x0b, 1, 0x1077, 0x015c, "N/A"},
        Case{"OtherBus", {{"devices/0000:0c:00.1", kQLogic}}, 0, 0x0b, 1, 0x1077, 0x015c, "N/A"},
        Case{"OtherFunction", {{"devices/0000:0b:00.0", kQLogic}}, 0, 0x0b, 1, 0x1077, 0x015c, "N/A"},
        // A directory where only one of the two subsystem ids matches is
        // no match: alone it gives nothing, and beside the right one it is
        // passed over.
        Case{"OneIdMatchesOnly", {{"devices/0000:0b:00.1", kQLogic}},
             0, 0x0b, 1, 0x1077, 0x015d, "N/A"},
        Case{"OneIdMatchesOnlyBesideTheRightOne",
             {{"devices/0000:0b:00.1", kQLogic},
              {"devices/pci0000:00/0000:0b:02.1", Entries("0x1657\n", "0x0013\n", "0x1077\n", "0x015d\n")}},
             0, 0x0b, 1, 0x1077, 0x015d, "16570013"},
        Case{"NoDeviceEntry",
             {{"devices/0000:0b:00.1", {{"vendor", "0x1077\n"}, {"subsystem_vendor", "0x1077\n"},
                                        {"subsystem_device", "0x015c\n"}}}},
             0, 0x0b, 1, 0x1077, 0x015c, "N/A"},
        Case{"NoVendorEntry",
             {{"devices/0000:0b:00.1", {{"device", "0x2532\n"}, {"subsystem_vendor", "0x1077\n"},
                                        {"subsystem_device", "0x015c\n"}}}},
             0, 0x0b, 1, 0x1077, 0x015c, "N/A"},
        Case{"NoVendorEntryButAnotherDevice",
             {{"devices/a/0000:0b:00.1", {{"device", "0x2532\n"}, {"subsystem_vendor", "0x1077\n"},
                                          {"subsystem_device", "0x015c\n"}}},
              {"devices/b/0000:0b:00.1", Entries("0x1657\n", "0x0017\n", "0x1077\n", "0x015c\n")}},
             0, 0x0b, 1, 0x1077, 0x015c, "16570017"},
        Case{"EmptyDeviceEntry",
             {{"devices/0000:0b:00.1", Entries("0x1077\n", "", "0x1077\n", "0x015c\n")}},
             0, 0x0b, 1, 0x1077, 0x015c, "N/A"},
        Case{"NothingThere", {}, 0, 0x0b, 1, 0x1077, 0x015c, "N/A"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A directory name made to break out of the shell command must stay a name.
TEST_F(PciIdentityTest, DirectoryNamesCannotChangeTheCommands) {
  fs::path marker = root_ / "touched";
  std::string hostile = "x' y\"; touch " + marker.string() + "; echo '$(touch " + marker.string() + ")";
  Add({"devices/" + hostile + "/0000:0b:00.1", kQLogic});
  EXPECT_EQ(LookUpPciIdentityUnder(root_.string(), 0, 0x0b, 1, 0x1077, 0x015c), "10772532");
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace

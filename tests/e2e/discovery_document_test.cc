// The self-discovery run when the document can or cannot be saved.
#include <gtest/gtest.h>

#include <string>

#include "sim_host.h"

namespace {

// The bus and subsystem ids of the adapter agree with those of the pci line, which adds vendor and
// device. Together they give the key 1657.0013.1657.0014, which the catalogue entry below must
// repeat for the device to be listed.
const char kAdapter[] =
    "library bfa /usr/lib/hbasim/bfahbaapi.so\n"
    "[adapter]\n"
    "name=brocade-sim-0\n"
    "node_wwn=20:00:00:05:1e:0a:1b:2c\n"
    "option_rom_version=3.2.1.0\n"
    "subsystem_vendor=1657\n"
    "subsystem_device=0014\n"
    "pci_bus=0b\n"
    "[port]\n"
    "pci 0000:0b:00.0 vendor=0x1657 device=0x0013 subsystem_vendor=0x1657 "
    "subsystem_device=0x0014\n";

TEST(DiscoveryDocumentTest, SaveFailureIsLoggedAndStatusStaysThree) {
  struct Case {
    const char* path;
    const char* log;
    bool written;
  } cases[] = {
      {"discovery.xml", "Generating self-discovery XML...done.\n", true},
      {"missing/discovery.xml", "Generating self-discovery XML...FAILED!\ndone.\n", false},
  };
  // Each path gets a new host, so the log holds one run only and no document is left from the case
  // before.
  for (const Case& c : cases) {
    SimHost host(kAdapter + ReferenceFile({{"Fibre Channel HBA", "1657.0013.1657.0014",
                                            "Brocade 825", "", "3.2.3.0", "", "120"}}));
    ASSERT_TRUE(host.built()) << host.buildError();
    HostRun run = host.Run({"/d", c.path});
    std::string log =
        "---------------------------------------------------\n"
        "Loading references...done.\n"
        "Performing discovery...\n" +
        std::string(c.log);
    // A failed save still ends with status 3, so only the FAILED! line tells the two cases apart.
    EXPECT_EQ(run.status, 3) << c.path;
    EXPECT_EQ(run.out, log) << c.path;
    EXPECT_EQ(host.Log(), log) << c.path;
    EXPECT_EQ(host.PackageFileExists(c.path), c.written) << c.path;
    if (c.written) {
      EXPECT_NE(host.PackageFile(c.path).find("<device_id value=\"1657.0013.1657.0014\"/>"),
                std::string::npos);
    }
    // The program must not create the directory named in the path.
    EXPECT_FALSE(host.PackageFileExists("missing")) << c.path;
  }
}

}  // namespace

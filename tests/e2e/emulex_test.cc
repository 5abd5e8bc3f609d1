// The Emulex executable on a simulated host: the sample package with the
// simulated standalone kit, whose listing and exit code the host chooses.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim_host.h"

namespace {

const char kEmulexProgram[] = FCHBA_BINARY_DIR "/fchba-update-emulex";
const char kSeparator[] = "---------------------------------------------------\n";
const char kDiscoveryLog[] =
    "Loading references...done.\n"
    "Performing discovery...\n"
    "Preparing the Emulex Kit...done\n";
const char kRedirections[] =
    "1>> /var/tesk/Component.log 2>> /var/tesk/Component.log 3>> /var/tesk/Component.log";

// The sample listing names four adapters the sample catalogue knows three
// of; the LPe16002 needs an upgrade.
std::string SampleHost(const std::string& extra = "") { return "package emulex\n" + extra; }

TEST(EmulexEndToEndTest, DiscoveryWritesTheListedDevices) {
  SimHost host(SampleHost());
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.RunProgram(kEmulexProgram, {"/d", "out.xml"});

  EXPECT_EQ(3, run.status) << run.err;
  EXPECT_EQ(std::string(kSeparator) + kDiscoveryLog + "Generating self-discovery XML...done.\n",
            host.Log());
  std::string document = host.PackageFile("out.xml");
  const char* expected[] = {
      // Header texts stay empty for this component.
      "<type value=\"\"/>",
      "<device_id value=\"10df.e200.10df.e20c\"/>",
      "<product_id value=\"LPe16002 16Gb FC HBA\"/>",
      "<active_version value=\"11.2.156.27\"/>",
      "<active_version value=\"11.2a7\"/>",
      "<device_id value=\"10df.f100.10df.f100\"/>",
      "<active_version value=\"202A4\"/>",
      "<device_id value=\"10df.0720.10df.e80b\"/>",
  };
  for (const char* text : expected) EXPECT_NE(std::string::npos, document.find(text)) << text;
  // Unknown adapter and the line without a firmware field: no device.
  EXPECT_EQ(std::string::npos, document.find("f015"));
  EXPECT_EQ(std::string::npos, document.find("fd00"));
}

// Lines whose fields a backtracking engine finds only after a long search
// (field-like texts or thousands of commas after the real fields) keep
// their adapters, beside an ordinary line.
TEST(EmulexEndToEndTest, LongListingLinesKeepTheirAdapters) {
  std::string ordinary =
      "HBA=LPe12002-M8, PCI ID=f100, VID=10df, SSID=f100, SVID=10df, Firmware=US2.02A4, "
      "Boot Code=UB5.12a0, Status=OK";
  std::string fieldRuns =
      "HBA=LPe16002-M6, Port WWN=10:00:00:90:fa:00:00:01, PCI ID=e200, VID=10df, SSID=e20c, "
      "SVID=10df, Firmware=11.2.156.27, Boot Code=UB11.2a7, Status=OK";
  for (int i = 0; i < 20; ++i) fieldRuns += ", SSID=0, SVID=0, Firmware=0";
  std::string commas =
      "HBA=OCe14102-UM, PCI ID=720, VID=10df, SSID=e80b, SVID=10df, Firmware=10.2.370.15, "
      "Boot Code=10.2.370.15, Status=OK" +
      std::string(2500, ',') + std::string(5000, 'x');
  SimHost host(SampleHost("file elxflash-listing.txt\n" + ordinary + "\n" + fieldRuns + "\n" +
                          commas + "\nend\n"));
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.RunProgram(kEmulexProgram, {"/d", "out.xml"});

  EXPECT_EQ(3, run.status) << run.err;
  EXPECT_EQ(std::string(kSeparator) + kDiscoveryLog + "Generating self-discovery XML...done.\n",
            host.Log());
  std::string document = host.PackageFile("out.xml");
  EXPECT_EQ((std::vector<std::string>{"10df.f100.10df.f100", "10df.e200.10df.e20c",
                                      "10df.0720.10df.e80b"}),
            DocumentValues(document, "device_id"));
  EXPECT_EQ((std::vector<std::string>{"202A4", "11.2.156.27", "11.2a7", "10.2.370.15",
                                      "10.2.370.15"}),
            DocumentValues(document, "active_version"));
}

// The sample listing with a NUL byte put in after the first occurrence of
// `after` (in the line of `line`, counted from 0).
std::string ListingWithNul(const std::string& listing, int line, const std::string& after) {
  std::string::size_type start = 0;
  for (int i = 0; i < line; ++i) start = listing.find('\n', start) + 1;
  std::string::size_type at = listing.find(after, start) + after.size();
  return listing.substr(0, at) + std::string(1, '\0') + listing.substr(at);
}

struct NulCase {
  const char* what;
  int line;           // of the sample listing, 0 the heading
  const char* after;  // the NUL follows this text
  bool lineKept;      // whether the line's adapter stays in the document
};

// The kit's listing is data: a NUL byte in it never merges two lines nor
// loses one. The document is the one of the listing without the byte,
// but for an adapter whose id field the byte breaks.
TEST(EmulexEndToEndTest, NulBytesInTheListingStayInTheirLines) {
  SimHost host(SampleHost());
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_EQ(3, host.RunProgram(kEmulexProgram, {"/d", "plain.xml"}).status);
  std::string plain = host.PackageFile("plain.xml");
  std::string listing = host.PackageFile("elxflash-listing.txt");
  const NulCase cases[] = {
      {"at the end of the LPe16002 line", 1, "Status=OK", true},
      {"inside the LPe16002's adapter text", 1, "HBA=LPe1600", true},
      {"inside the LPe12002's port name", 2, "Port WWN=10:00", true},
      {"inside the OCe14102's device id", 3, "PCI ID=7", false},
  };
  for (const NulCase& c : cases) {
    std::ofstream(host.dir() + "/package/elxflash-listing.txt", std::ios::binary | std::ios::trunc)
        << ListingWithNul(listing, c.line, c.after);

    HostRun run = host.RunProgram(kEmulexProgram, {"/d", "out.xml"});

    EXPECT_EQ(3, run.status) << c.what;
    std::string document = host.PackageFile("out.xml");
    if (c.lineKept) {
      EXPECT_EQ(plain, document) << c.what;
      continue;
    }
    EXPECT_EQ((std::vector<std::string>{"10df.e200.10df.e20c", "10df.f100.10df.f100"}),
              DocumentValues(document, "device_id"))
        << c.what;
    EXPECT_EQ((std::vector<std::string>{"11.2.156.27", "11.2a7", "202A4"}),
              DocumentValues(document, "active_version"))
        << c.what;
  }
}

TEST(EmulexEndToEndTest, SecondRunReplacesTheUnpackedKitWithoutAsking) {
  SimHost host(SampleHost());
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_EQ(3, host.RunProgram(kEmulexProgram, {"/d", "first.xml"}).status);
  // The kit an earlier run left behind, changed since: it lists nothing.
  std::string stale = host.dir() + "/package/elxflashStandalone-sim/lx/elxflash.sh";
  ASSERT_EQ(0, system(("printf '#!/bin/sh\\nexit 0\\n' > " + stale).c_str()));

  // Standard input stays open, as for a run started by hand: a question on
  // the console would wait for an answer until the time limit.
  HostRun run = host.RunProgram(
      "/bin/bash", {"-c",
                    "mkfifo console && exec 3<>console && "
                    "timeout 30 " + std::string(kEmulexProgram) + " /d second.xml <console"});

  EXPECT_EQ(3, run.status) << run.err;
  EXPECT_FALSE(host.PackageFile("first.xml").empty());
  EXPECT_EQ(host.PackageFile("first.xml"), host.PackageFile("second.xml"));
}

struct FlashCase {
  const char* name;
  int exitCode;
  bool force;
  int status;
  std::string messages;
};

class EmulexFlashTest : public ::testing::TestWithParam<FlashCase> {};

TEST_P(EmulexFlashTest, MapsTheKitExitCode) {
  const FlashCase& c = GetParam();
  SimHost host(SampleHost("file elxflash-exit\n" + std::to_string(c.exitCode) + "\nend\n"));
  ASSERT_TRUE(host.built()) << host.buildError();
  std::vector<std::string> args;
  if (c.force) args.push_back("/f");

  HostRun run = host.RunProgram(kEmulexProgram, args);

  EXPECT_EQ(c.status, run.status) << run.err;
  std::string option = c.force ? "/f" : "/update";
  EXPECT_EQ(option + "\n", host.PackageFile("elxflash-calls.txt"));
  EXPECT_EQ(std::string(kSeparator) + kDiscoveryLog +
                "Performing flash -- DO NOT INTERRUPT!\n"
                "Executing flash engine: ./elxflashStandalone*/lx/elxflash.sh  " +
                option + " " + kRedirections + "\n" +
                "elxflash: updating listed adapters (" + option + ")\n" +
                "elxflash: diagnostics on standard error\n" +
                "Flash Engine exit code: " + std::to_string(c.exitCode) + "\n" + c.messages +
                "Flash complete [" + std::to_string(c.status) + "]\n",
            host.Log());
}

const char kOfflineTool[] =
    "For QM730TRX or VK2400B CNAs, please use the \"Firmware image for offline update\" "
    "(OneConnect ISO) tool available on www.emulex.com\n";

INSTANTIATE_TEST_SUITE_P(
    EmulexExitCodes, EmulexFlashTest,
    ::testing::Values(
        FlashCase{"Success", 0, false, 1, ""},
        FlashCase{"NothingDoneForced", 1, true, 3, ""},
        FlashCase{"KeptCode", 9, false, 9, ""},
        FlashCase{"SuccessSkippingCnas", 11, false, 7,
                  std::string("All updates were successful.  Skipped any QM730TRX or VK2400B "
                              "CNAs.\n") + kOfflineTool},
        FlashCase{"NoUpdatesAvailableForced", 16, true, 7,
                  std::string("No updates available.  Skipped any QM730TRX or VK2400B CNAs.\n") +
                      kOfflineTool}),
    [](const ::testing::TestParamInfo<FlashCase>& info) { return info.param.name; });

}  // namespace

// Command line and run sequence of the shipped executable, on hosts that
// need no adapter.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim_host.h"

namespace {

// Compared as a whole with a run's output, so a change of even one space in the help text fails
// the help cases.
const char kUsage[] =
    "CPXXXXXX.rvpak [options]\n"
    "    options\n"
    "    --------------------------\n"
    "    /f = Force the installation\n"
    "    /s = Execute silently\n"
    "    /d [path] = Perform self-discovery and output to [path]\n";
const char kParseError[] = "ERROR! : Failed to parse command line\n";
const char kSeparator[] = "---------------------------------------------------\n";
const char kNoCatalogue[] = "Loading references...FAILED!\n";
const char kNoAdapters[] =
    "Loading references...done.\n"
    "Performing discovery...\n"
    "WARNING! : No supported adapters found.\n";

// The output and the log are expected separately because /s empties the first and leaves the
// second as it was.
struct Case {
  const char* name;
  bool withCatalogue;
  std::vector<std::string> args;
  std::string out;
  std::string log;
  int status;
};

// GoogleTest finds this through the namespace of Case, so it must stay beside the struct; without
// it a failure would show the parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, PrintsLogsAndExits) {
  const Case& c = GetParam();
  // A catalogue without devices still loads, so the two kinds of host differ only in whether the
  // reference file is there.
  SimHost host(std::string("no-hbaconf\n") + (c.withCatalogue ? ReferenceFile({}) : ""));
  ASSERT_TRUE(host.built()) << host.buildError();
  HostRun run = host.Run(c.args);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.status, c.status);
  // The log file is made before the command line is read.
  ASSERT_TRUE(host.LogExists());
  EXPECT_EQ(host.Log(), c.log);
}

const std::string kFullNoCatalogue = std::string(kSeparator) + kNoCatalogue;
const std::string kFullNoAdapters = std::string(kSeparator) + kNoAdapters;

// Options are read in order and match by exact case: /S leaves the output on, and /h ends the
// reading before a faulty /d is reached. With /d /d, the first takes the second as its path, then
// the second is read as an option with nothing after it, which gives the parse error and status 7.
INSTANTIATE_TEST_SUITE_P(
    Runs, CommandLineTest,
    ::testing::Values(
        Case{"Help", true, {"/h"}, kUsage, "", 3},
        Case{"HelpDash", true, {"-h"}, kUsage, "", 3},
        Case{"HelpWhenSilent", true, {"/s", "/h"}, kUsage, "", 3},
        Case{"HelpStopsReading", true, {"/h", "/d"}, kUsage, "", 3},
        Case{"DiscoveryWithoutPath", true, {"/d"}, std::string(kUsage) + kParseError, "", 7},
        Case{"DiscoveryTakingDiscoveryAsPath", true, {"/d", "/d"},
             std::string(kUsage) + kParseError, "", 7},
        Case{"DiscoveryDashWithoutPath", true, {"/s", "-d"}, std::string(kUsage) + kParseError,
             "", 7},
        Case{"NoCatalogue", false, {}, kFullNoCatalogue, kFullNoCatalogue, 7},
        Case{"NoCatalogueSilent", false, {"/s"}, "", kFullNoCatalogue, 7},
        Case{"NoCatalogueSilentDash", false, {"-s"}, "", kFullNoCatalogue, 7},
        Case{"UnknownOptionsIgnored", false, {"/x", "/F", "--force", "/S"}, kFullNoCatalogue,
             kFullNoCatalogue, 7},
        Case{"NoAdapters", true, {}, kFullNoAdapters, kFullNoAdapters, 7},
        Case{"NoAdaptersForced", true, {"/f"}, kFullNoAdapters, kFullNoAdapters, 7},
        // The path after /d is examined as an option too: /s here.
        Case{"DiscoveryPathIsAnOption", true, {"/d", "/s"}, "", kFullNoAdapters, 7}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The host starts with a log that already has one line. Both runs use the same host, so truncating
// the file at start would lose that line or the first run's text.
TEST(ComponentLogTest, KeepsWhatEarlierRunsWrote) {
  SimHost host(
      "no-hbaconf\n"
      "var tesk/Component.log\n"
      "an earlier run\n"
      "end\n");
  ASSERT_TRUE(host.built()) << host.buildError();
  EXPECT_EQ(host.Run({"/s"}).status, 7);
  EXPECT_EQ(host.Run({"/s"}).status, 7);
  EXPECT_EQ(host.Log(), "an earlier run\n" + kFullNoCatalogue + kFullNoCatalogue);
}

}  // namespace

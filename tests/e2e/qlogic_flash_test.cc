// fchba-update-qlogic flashing a QLogic adapter with the simulated
// vantorqlafwupdate of the sample package, on a simulated host.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sample_adapters.h"
#include "sim_host.h"

namespace {

const char kQLogicProgram[] = FCHBA_BINARY_DIR "/fchba-update-qlogic";

// One QLogic adapter, PCI 1077:2532, subsystem 1077:015d, whose boot code
// (v.3.20) is older than the package's 3.28.
const std::string kAdapter = QLogicAdapter("0b");

struct Case {
  const char* name;
  std::vector<std::string> args;
  // Kept as text because it is pasted both into the host description and into the expected log
  // line.
  const char* toolExit;
  // Options appear with a slash and /s before /f, whatever the order or dash in args.
  const char* command;
  int result;
};

// Names the case in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class QLogicFlashTest : public ::testing::TestWithParam<Case> {};

TEST_P(QLogicFlashTest, PassesOptionsAndMapsTheExitCode) {
  const Case& c = GetParam();
  SimHost host(std::string("library qla /usr/lib/hbasim/libqla.so\n") + kAdapter +
               "extension /usr/lib/libqlsdm.so\n" + kAdapter +
               "pci 0000:0b:00.0 vendor=0x1077 device=0x2532 subsystem_vendor=0x1077 "
               "subsystem_device=0x015d\n"
               "package qlogic\n"
               "file vantorqlafwupdate.exit\n" + c.toolExit + "\nend\n");
  ASSERT_TRUE(host.built()) << host.buildError();

  HostRun run = host.RunProgram(kQLogicProgram, c.args);

  EXPECT_EQ(run.status, c.result);
  std::string log = host.Log();
  // The tool's own line repeats just its options: cutting the program name off
  // "./vantorqlafwupdate /s /f" leaves " /s /f".
  std::string tail = std::string("Performing flash -- DO NOT INTERRUPT!\n") +
                     "Executing flash engine: " + c.command + "\n" +
                     "vantorqlafwupdate: boot code update" +
                     std::string(c.command).substr(std::string("./vantorqlafwupdate").size()) +
                     "\n" + "vantorqlafwupdate: diagnostics on standard error\n" +
                     "Flash Engine exit code: " + c.toolExit + "\n" + "Flash complete [" +
                     std::to_string(c.result) + "]\n";
  // Without this, a shorter log would wrap the unsigned subtraction below and make substr throw.
  ASSERT_GE(log.size(), tail.size()) << log;
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

// Tool codes 0, 1 and 14 become 1, 3 and 7, while 12 and 200 pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Runs, QLogicFlashTest,
    ::testing::Values(Case{"Plain", {}, "0", "./vantorqlafwupdate", 1},
                      Case{"Silent", {"/s"}, "1", "./vantorqlafwupdate /s", 3},
                      Case{"Forced", {"-f"}, "12", "./vantorqlafwupdate /f", 12},
                      Case{"ForcedThenSilent", {"/f", "/s"}, "14", "./vantorqlafwupdate /s /f", 7},
                      Case{"SilentAndForced", {"-s", "/e"}, "200", "./vantorqlafwupdate /s /f", 200}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

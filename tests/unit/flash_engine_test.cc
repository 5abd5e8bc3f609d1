// Running a flash tool: exit codes, the log around the tool's own output,
// and the tool's mode.
#include "components/flash_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "test_support.h"

namespace {

// Each descriptor is opened for appending, so the tool's lines and the log's own do not overwrite
// one another.
TEST(FlashEngineTest, RedirectsAllThreeDescriptorsToTheLog) {
  TestLog plain;
  CComponentLog log(plain.path());
  std::string target = plain.path();
  EXPECT_EQ("1>> " + target + " 2>> " + target + " 3>> " + target, LogRedirections(log));

  // A path the shell would split stays one word.
  CComponentLog spaced(plain.dir() + "/my logs/Component.log");
  EXPECT_EQ(0u, LogRedirections(spaced).find("1>> '" + plain.dir() + "/my logs/Component.log' "));
}

// Death by signal n reads as 128 + n, so SIGKILL gives 137. The first kill ends the shell that
// runs the command, which then has no exit status of its own; the second ends an inner shell,
// since the single quotes leave $$ to it.
TEST(FlashEngineTest, ExitCodeIsTheShellsAndASignalNeverReadsAsSuccess) {
  struct {
    const char* command;
    int exitCode;
  } cases[] = {
      {"true", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"/nonexistent/tool 2>/dev/null", 127},
      {"kill -KILL $$", 128 + 9},
      {"sh -c 'kill -TERM $$'", 128 + 15},
  };
  for (const auto& c : cases) EXPECT_EQ(c.exitCode, ShellExitCode(c.command)) << c.command;
}

TEST(FlashEngineTest, ToolOutputStandsBetweenTheEngineLinesAndToolIsNotWorldWritable) {
  TestLog testLog;
  CComponentLog log(testLog.path());
  log.set_silent(true);
  std::string tool = testLog.dir() + "/tool";
  {
    // The block closes the script before it runs; Linux refuses to execute a file still open for
    // writing.
    std::ofstream script(tool);
    script << "#!/bin/sh\necho out \"$1\"\necho err >&2\necho three >&3\nexit 5\n";
  }
  chmod(tool.c_str(), 0777);

  // The command carries no redirections, so it is RunFlashEngine that brings all three descriptors
  // into the log.
  EXPECT_EQ(5, RunFlashEngine(&log, tool, tool + " arg", -1));

  EXPECT_EQ("Executing flash engine: " + tool + " arg\n" +
                "out arg\nerr\nthree\n"
                "Flash Engine exit code: 5\n",
            testLog.Content());
  struct stat status;
  ASSERT_EQ(0, stat(tool.c_str(), &status));
  EXPECT_EQ(0755u, status.st_mode & 07777);
}

}  // namespace

#include "os/component_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "os/run_command.h"
#include "test_support.h"

namespace {

TEST(ComponentLogTest, AppendsPiecesAndEchoesUnlessSilent) {
  TestLog files;
  {
    std::ofstream existing(files.dir() + "/seed");
  }
  CComponentLog log(files.path());
  testing::internal::CaptureStdout();
  log << "Loading references..." << "done.\n";
  log << "Flash complete [" << 7 << "]\n";
  log << std::wstring(L"Kernel : 2\n");
  log.set_silent(true);
  log << "quiet\n";
  EXPECT_EQ("Loading references...done.\nFlash complete [7]\nKernel : 2\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ("Loading references...done.\nFlash complete [7]\nKernel : 2\nquiet\n", files.Content());
}

TEST(ComponentLogTest, KeepsExistingContent) {
  TestLog files;
  { CComponentLog first(files.path()); first.set_silent(true); first << "first run\n"; }
  CComponentLog second(files.path());
  second.set_silent(true);
  second << "second run\n";
  EXPECT_EQ("first run\nsecond run\n", files.Content());
}

TEST(ComponentLogTest, ReportsEveryLostPieceEvenWhenSilent) {
  TestLog files;
  CComponentLog log(files.path());
  log.set_silent(true);
  // A directory where the file should be makes every open fail.
  ASSERT_EQ(0, remove(files.path().c_str()));
  ASSERT_EQ(0, mkdir(files.path().c_str(), 0755));
  testing::internal::CaptureStdout();
  log << "one" << 2;
  EXPECT_EQ("ERROR : Unable to write to log file\nERROR : Unable to write to log file\n",
            testing::internal::GetCapturedStdout());
}

TEST(RunCommandTest, ReturnsStandardOutputWhole) {
  TestLog files;
  std::string file = files.dir() + "/line";
  {
    std::ofstream out(file);
    out << "0x1657\n";
  }
  EXPECT_EQ("0x1657\n", RunCommand("cat " + file));
  EXPECT_EQ("", RunCommand("cat " + files.dir() + "/missing 2>/dev/null"));
  EXPECT_EQ("", RunCommand("no-such-command-here 2>/dev/null"));
  std::string longLine(1000, 'x');
  EXPECT_EQ(longLine + "\nend", RunCommand("printf '%s\\nend' " + longLine));
}

TEST(ShellQuoteTest, KeepsPlainWordsAndQuotesTheRest) {
  EXPECT_EQ("/sys/devices/pci0000:00/0000:0b:00.1", ShellQuote("/sys/devices/pci0000:00/0000:0b:00.1"));
  EXPECT_EQ("''", ShellQuote(""));
  EXPECT_EQ("'a b'", ShellQuote("a b"));
  EXPECT_EQ("'it'\\''s;rm -rf /'", ShellQuote("it's;rm -rf /"));
  EXPECT_EQ("x;y", RunCommand("printf %s " + ShellQuote("x;y")));
  EXPECT_EQ("$(id)'`", RunCommand("printf %s " + ShellQuote("$(id)'`")));
}

}  // namespace

/*
 * Checks the component log together with the two shell helpers, RunCommand and ShellQuote. The log
 * tests stream pieces into a CComponentLog and compare the file with the captured standard output,
 * then alter the file, its directory or the umask to see which writes are refused and how the loss
 * is reported. The log lives in the tesk directory below the test's own directory, and several
 * tests create that directory first to give it an unusual owner or mode. The order matters there,
 * because the directory is judged on construction while the file is opened again for later pieces.
 */
#include "os/component_log.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // Silence stops only the echo: "quiet" is missing from the captured output below but present in
  // the file.
  log.set_silent(true);
  log << "quiet\n";
  EXPECT_EQ("Loading references...done.\nFlash complete [7]\nKernel : 2\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ("Loading references...done.\nFlash complete [7]\nKernel : 2\nquiet\n", files.Content());
}

TEST(ComponentLogTest, KeepsExistingContent) {
  TestLog files;
  { CComponentLog first(files.path()); first.set_silent(true); first << "first run\n"; }
  // Built on the same path after the first log is gone, so a constructor that truncated the file
  // would lose "first run".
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
  // Swapped in after the log was built, so the failure shows up only because writing opens the
  // path again.
  ASSERT_EQ(0, mkdir(files.path().c_str(), 0755));
  testing::internal::CaptureStdout();
  log << "one" << 2;
  // One message for each piece, so two for this statement. Silent mode does not hold back errors.
  EXPECT_EQ("ERROR : Unable to write to log file\nERROR : Unable to write to log file\n",
            testing::internal::GetCapturedStdout());
}

// Restores the umask a test changed.
class UmaskScope {
 public:
  // umask() returns the mask it replaces, which is what the destructor puts back. The mask is
  // shared by the whole process, so it would otherwise leak into later tests.
  explicit UmaskScope(mode_t mask) : saved_(umask(mask)) {}
  ~UmaskScope() { umask(saved_); }

 private:
  mode_t saved_;
};

TEST(ComponentLogTest, CreatesNothingOthersMayWriteWhateverTheUmask) {
  TestLog files;
  mode_t after;
  {
    UmaskScope scope(0);
    CComponentLog log(files.path());
    log.set_silent(true);
    log << "piece\n";
    // The mask can only be read by setting it. The 0 left here is undone when scope ends, in the
    // same block.
    after = umask(0);
  }
  // The scope began with 0, so these bits show that the log itself tightened the mask to 022.
  EXPECT_EQ(022, after & 077);
  struct stat status;
  ASSERT_EQ(0, stat(files.path().c_str(), &status));
  // 0644 and 0755 are what 0666 and 0777 become under a mask of 022. The tesk directory is checked
  // too, as the log creates it when it is missing.
  EXPECT_EQ(0644, status.st_mode & 07777);
  ASSERT_EQ(0, stat((files.dir() + "/tesk").c_str(), &status));
  EXPECT_EQ(0755, status.st_mode & 07777);
}

TEST(ComponentLogTest, FifoLogIsWrittenOnlyWithAReader) {
  TestLog files;
  CComponentLog log(files.path());
  log.set_silent(true);
  ASSERT_EQ(0, remove(files.path().c_str()));
  ASSERT_EQ(0, mkfifo(files.path().c_str(), 0600));

  // No reader: the piece is lost and reported, and nothing waits.
  testing::internal::CaptureStdout();
  log << "lost\n";
  EXPECT_EQ("ERROR : Unable to write to log file\n", testing::internal::GetCapturedStdout());

  // With O_NONBLOCK the read end opens at once, although no writer exists yet.
  int reader = open(files.path().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_LE(0, reader);
  testing::internal::CaptureStdout();
  log << "kept\n";
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  char received[16] = {};
  // The five bytes stay in the pipe after the writer has closed, because this reader is still
  // open. The zeroed array supplies the NUL for the comparison below.
  EXPECT_EQ(5, read(reader, received, sizeof(received)));
  EXPECT_EQ("kept\n", std::string(received));
  close(reader);
}

// Another user's link in the log's directory is not followed, dangling or
// not; this user's own link is, as an operator sets one up.
TEST(ComponentLogTest, FollowsOnlyItsOwnUsersLinks) {
  TestLog files;
  std::string directory = files.dir() + "/tesk";
  ASSERT_EQ(0, mkdir(directory.c_str(), 0755));
  std::string target = files.dir() + "/target";
  std::ofstream(target) << "kept\n";
  struct Case {
    const char* name;
    std::string pointsTo;
    bool own;
    bool written;
  } cases[] = {
      {"foreign.log", target, false, false},
      {"dangling.log", files.dir() + "/created", false, false},
      {"own.log", target, true, true},
  };
  for (const Case& c : cases) {
    std::string path = directory + "/" + c.name;
    ASSERT_EQ(0, symlink(c.pointsTo.c_str(), path.c_str()));
    if (!c.own) {
      // lchown changes the link and not its target. Giving a file to another user needs privilege,
      // so without root this assertion fails.
      ASSERT_EQ(0, lchown(path.c_str(), geteuid() + 1, getegid()));
    }
    int fd = OpenLogForAppending(path);
    EXPECT_EQ(c.written, fd >= 0) << c.name;
    if (fd >= 0) close(fd);
  }
  struct stat status;
  // Following the dangling link while creating the log would have made this file. lstat would also
  // notice a link left there.
  EXPECT_NE(0, lstat((files.dir() + "/created").c_str(), &status));
}

// The directory is judged once, when the log is built.
TEST(ComponentLogTest, DirectoryOfAnotherUserIsNeverWritten) {
  TestLog files;
  std::string directory = files.dir() + "/tesk";
  ASSERT_EQ(0, mkdir(directory.c_str(), 0755));
  // Has to come before the log is built, since the constructor settles directoryTrust(). Like
  // lchown above, it needs privilege.
  ASSERT_EQ(0, chown(directory.c_str(), geteuid() + 1, getegid()));
  CComponentLog log(files.path());
  log.set_silent(true);
  EXPECT_EQ(kLogDirectoryForeign, log.directoryTrust());
  testing::internal::CaptureStdout();
  log << "lost\n";
  EXPECT_EQ("ERROR : Unable to write to log file\n", testing::internal::GetCapturedStdout());
  struct stat status;
  // No file was created either, neither by the constructor nor by the lost piece.
  EXPECT_NE(0, stat(files.path().c_str(), &status));
}

TEST(ComponentLogTest, OpenDirectoryIsMadePrivate) {
  TestLog files;
  std::string directory = files.dir() + "/tesk";
  ASSERT_EQ(0, mkdir(directory.c_str(), 0755));
  // A separate chmod, because the umask would take bits away from a mode given to mkdir.
  ASSERT_EQ(0, chmod(directory.c_str(), 01777));
  CComponentLog log(files.path());
  EXPECT_EQ(kLogDirectoryMadePrivate, log.directoryTrust());
  struct stat status;
  ASSERT_EQ(0, stat(directory.c_str(), &status));
  // Only the write bits of group and others go: 01777 without 022 is 01755, so the sticky bit
  // stays.
  EXPECT_EQ(01755u, status.st_mode & 07777);
}

// The bytes in printed go unchanged into a file that cat prints, and they are also the expected
// result.
struct OutputCase {
  const char* what;
  std::string printed;  // printf's format argument, shell-quoted
};

TEST(RunCommandTest, KeepsEveryByteOfTheOutput) {
  const std::string longLine(300, 'y');
  // Texts with a NUL need an explicit length. In the first two rows the length 10 also takes in
  // the literal's closing NUL, so the output ends in a NUL after its last newline. In the fourth,
  // 126 letters and the NUL make 127 bytes before the newline.
  const OutputCase cases[] = {
      {"NUL at a line end", std::string("one\0\ntwo\n", 10)},
      {"NUL inside a line", std::string("o\0ne\ntwo\n", 10)},
      {"NUL bytes only", std::string("\0\0\0", 3)},
      {"NUL at the end of a 127-byte piece",
       std::string(126, 'a') + std::string("\0\nnext\n", 7)},
      {"no final line end", "first\nlast"},
      {"long line", longLine + "\n" + longLine},
      {"carriage returns and high bytes", "a\r\n\xff\xfe\n"},
  };
  TestLog files;
  for (const OutputCase& c : cases) {
    std::string file = files.dir() + "/output";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.printed;
    EXPECT_EQ(c.printed, RunCommand("cat " + file)) << c.what;
  }
}

TEST(RunCommandTest, ReturnsStandardOutputWhole) {
  TestLog files;
  std::string file = files.dir() + "/line";
  {
    std::ofstream out(file);
    out << "0x1657\n";
  }
  EXPECT_EQ("0x1657\n", RunCommand("cat " + file));
  // A command that fails without printing gives an empty string, the same as one that succeeds
  // without output.
  EXPECT_EQ("", RunCommand("cat " + files.dir() + "/missing 2>/dev/null"));
  EXPECT_EQ("", RunCommand("no-such-command-here 2>/dev/null"));
  std::string longLine(1000, 'x');
  // printf receives \n and expands it, so the output ends in "end" without a newline, and none may
  // be added.
  EXPECT_EQ(longLine + "\nend", RunCommand("printf '%s\\nend' " + longLine));
}

TEST(ShellQuoteTest, KeepsPlainWordsAndQuotesTheRest) {
  EXPECT_EQ("/sys/devices/pci0000:00/0000:0b:00.1", ShellQuote("/sys/devices/pci0000:00/0000:0b:00.1"));
  // Without the quotes an empty argument would vanish from the command line.
  EXPECT_EQ("''", ShellQuote(""));
  EXPECT_EQ("'a b'", ShellQuote("a b"));
  // A single quote cannot stand inside single quotes, so the quoted part is closed, an escaped
  // quote added and a new part opened.
  EXPECT_EQ("'it'\\''s;rm -rf /'", ShellQuote("it's;rm -rf /"));
  // Round trips through a real shell: unquoted, the semicolon would end the command and $(id)
  // would be run.
  EXPECT_EQ("x;y", RunCommand("printf %s " + ShellQuote("x;y")));
  EXPECT_EQ("$(id)'`", RunCommand("printf %s " + ShellQuote("$(id)'`")));
}

}  // namespace

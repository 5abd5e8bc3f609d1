// What an unprivileged local user could plant around a root run: files in
// the package directory, the Emulex kit's unpacked modes, links and FIFOs in
// /var/tesk, a link or a FIFO as the discovery document, a link at ./bcu.
// No root run may execute, write through or wait on anything of theirs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sample_adapters.h"
#include "sim_host.h"

namespace {

const char kEmulexProgram[] = FCHBA_BINARY_DIR "/fchba-update-emulex";
const char kSeparator[] = "---------------------------------------------------\n";
const char kNobody[] = "65534";
const char kBrocadeCall[] = "noioctl boot --update bfa_boot_fw -a\n";

// One Brocade adapter whose boot code is older than the sample package's.
const std::string kBrocadeHost = "library bfa /usr/lib/hbasim/bfahbaapi.so\n" +
                                 BrocadeAdapter("3.0.3.0") +
                                 "pci 0000:0b:00.0 vendor=0x1657 device=0x0013 "
                                 "subsystem_vendor=0x1657 subsystem_device=0x0022\n"
                                 "package brocade\n";

// Runs `command` with the shell in `relativeDir` of the host directory.
bool InHost(const SimHost& host, const std::string& relativeDir, const std::string& command) {
  std::string line = "mkdir -p " + host.dir() + "/" + relativeDir + " && cd " + host.dir() + "/" +
                     relativeDir + " && " + command;
  return system(line.c_str()) == 0;
}

struct stat StatusOf(const SimHost& host, const std::string& relativePath) {
  struct stat status = {};
  std::string path = host.dir() + "/" + relativePath;
  lstat(path.c_str(), &status);
  return status;
}

// ---- the package directory

struct PlantCase {
  const char* name;
  const char* plant;  // run in the package directory before the run
  const char* error;  // the line that ends the run
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class UnsafePackageTest : public ::testing::TestWithParam<PlantCase> {};

// Refused before the catalogue is read and before anything runs: a user
// who could swap the tool after any later check gets no chance to.
TEST_P(UnsafePackageTest, RunEndsBeforeAnythingOfThePackageRuns) {
  SimHost host(kBrocadeHost);
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_TRUE(InHost(host, "package", GetParam().plant));

  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                std::vector<std::string>{"/d", "out.xml"}}) {
    HostRun run = host.Run(args);
    EXPECT_EQ(7, run.status) << run.err;
    EXPECT_EQ(std::string(kSeparator) + GetParam().error + "\n", run.out);
  }
  EXPECT_EQ(std::string(kSeparator) + GetParam().error + "\n" + kSeparator + GetParam().error +
                "\n",
            host.Log());
  EXPECT_FALSE(host.PackageFileExists("bcu.calls"));
  EXPECT_FALSE(host.PackageFileExists("out.xml"));
}

INSTANTIATE_TEST_SUITE_P(
    Plants, UnsafePackageTest,
    ::testing::Values(
        PlantCase{"WorldWritableImage", "chmod o+w bfa_boot_fw",
                  "ERROR! : Package directory is not safe: bfa_boot_fw is writable by other users."},
        PlantCase{"GroupWritableToolDirectory", "chmod g+w noioctl",
                  "ERROR! : Package directory is not safe: noioctl is writable by other users."},
        PlantCase{"WorldWritablePackageDirectory", "chmod 0777 .",
                  "ERROR! : Package directory is not safe: . is writable by other users."},
        PlantCase{"NobodysTool", "chown 65534 noioctl/bcu",
                  "ERROR! : Package directory is not safe: noioctl/bcu is owned by another user."},
        PlantCase{"NobodysLink", "ln -s bfa_boot_fw spare && chown -h 65534 spare",
                  "ERROR! : Package directory is not safe: spare is owned by another user."},
        PlantCase{"UnlistedEmptyKitDirectory",
                  "mkdir -p elxflashStandalone-0/lx && chmod 0777 elxflashStandalone-0/lx",
                  "ERROR! : Package directory is not safe: elxflashStandalone-0/lx is writable by "
                  "other users."},
        PlantCase{"ControlBytesInAName", "touch \"$(printf 'a\\033[2Kb\\r')\" && chmod 0666 a*",
                  "ERROR! : Package directory is not safe: a\\x1b[2Kb\\x0d is writable by other "
                  "users."}),
    [](const ::testing::TestParamInfo<PlantCase>& info) { return info.param.name; });

// Run as nobody, with a package and a /var/tesk of nobody's own: a
// directory it cannot list could hide anything, so it fails the check.
TEST(UnsafePackageAsUserTest, UnreadableDirectoryFails) {
  SimHost host(kBrocadeHost +
               "file as-nobody.sh\n"
               "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"\n"
               "end\n");
  ASSERT_TRUE(host.built()) << host.buildError();
  // The executable too is nobody's, in a directory nobody can reach.
  ASSERT_TRUE(InHost(host, "package",
                     std::string("cp ") + kUpdateProgram +
                         " fchba-update && mkdir -m 0311 hidden && chown -R 65534 ."));
  ASSERT_TRUE(InHost(host, "var/upper/tesk", "chown 65534 ."));

  HostRun run = host.RunProgram("/bin/sh", {"as-nobody.sh", "./fchba-update", "/d", "out.xml"});

  EXPECT_EQ(7, run.status) << run.err;
  EXPECT_EQ(std::string(kSeparator) + "ERROR! : Package directory is not safe: hidden cannot be read.\n",
            run.out);
}

// An archive stores modes that unzip restores whatever the umask: a kit
// directory open to everyone is refused before the kit's script runs.
TEST(UnsafeKitTest, WorldWritableKitFromTheArchiveIsNotRun) {
  SimHost host("package emulex\n");
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_TRUE(InHost(host, "package",
                     "unzip -q elxflashStandalone-sim.zip && chmod 0777 elxflashStandalone-sim/lx "
                     "&& rm elxflashStandalone-sim.zip && zip -qr elxflashStandalone-sim.zip "
                     "elxflashStandalone-sim && rm -r elxflashStandalone-sim"));

  HostRun run = host.RunProgram(kEmulexProgram, {"/d", "out.xml"});

  EXPECT_EQ(7, run.status) << run.err;
  EXPECT_EQ(std::string(kSeparator) +
                "Loading references...done.\n"
                "Performing discovery...\n"
                "Preparing the Emulex Kit...done\n"
                "ERROR! : Package directory is not safe: elxflashStandalone-sim/lx is writable by "
                "other users.\n",
            host.Log());
  EXPECT_FALSE(host.PackageFileExists("out.xml"));
}

// ---- /var/tesk

// A directory everyone could write, as a careless set-up left it: a user
// has linked the log to a file only root may write, and the lock to a
// file of theirs. The run makes the directory root's alone, writes
// through neither link, and flashes under a fresh lock.
TEST(LogDirectoryTest, OpenDirectoryIsClosedAndItsPlantsAreNotFollowed) {
  SimHost host(kBrocadeHost);
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_TRUE(InHost(host, "etc/upper", "echo secret >shadow && chmod 0600 shadow"));
  ASSERT_TRUE(InHost(host, "var/upper/tesk",
                     "chmod 0777 . && touch mine && chown 65534 mine && "
                     "ln -s /etc/shadow Component.log && ln -s mine flash.lock && "
                     "chown -h 65534 Component.log flash.lock"));

  HostRun run = host.Run({});

  EXPECT_EQ(1, run.status) << run.err;
  EXPECT_EQ(0, run.out.find(std::string(kSeparator) + "ERROR : Unable to write to log file\n" +
                            "WARNING! : /var/tesk was writable by other users; that is removed.\n"))
      << run.out;
  EXPECT_EQ(kBrocadeCall, host.PackageFile("bcu.calls"));
  EXPECT_EQ("secret\n", host.HostFile("etc/upper/shadow"));
  EXPECT_EQ(0755u, StatusOf(host, "var/upper/tesk").st_mode & 07777);
  struct stat lock = StatusOf(host, "var/upper/tesk/flash.lock");
  EXPECT_TRUE(S_ISREG(lock.st_mode) && lock.st_uid == 0 && (lock.st_mode & 07777) == 0600);
  EXPECT_EQ(65534u, StatusOf(host, "var/upper/tesk/mine").st_uid);
}

struct ForeignDirectoryCase {
  const char* name;
  const char* make;  // run in the host's /var before the run
  const char* error;
};

void PrintTo(const ForeignDirectoryCase& c, std::ostream* os) { *os << c.name; }

class ForeignLogDirectoryTest : public ::testing::TestWithParam<ForeignDirectoryCase> {};

TEST_P(ForeignLogDirectoryTest, RunEndsWithoutWritingThere) {
  SimHost host(kBrocadeHost);
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_TRUE(InHost(host, "var/upper", GetParam().make));

  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                std::vector<std::string>{"/s"}}) {
    HostRun run = host.Run(args);
    EXPECT_EQ(7, run.status) << run.err;
    EXPECT_EQ(GetParam().error, run.out);
  }
  EXPECT_FALSE(host.HostFileExists("var/upper/real/Component.log"));
  EXPECT_FALSE(host.PackageFileExists("bcu.calls"));
}

INSTANTIATE_TEST_SUITE_P(
    Directories, ForeignLogDirectoryTest,
    ::testing::Values(
        ForeignDirectoryCase{"OwnedByNobody", "mkdir -p tesk real && chown 65534 tesk real",
                             "ERROR! : /var/tesk belongs to another user; nothing is done.\n"},
        ForeignDirectoryCase{"NobodysLinkToRootsDirectory",
                             "rm -rf tesk && mkdir real && ln -s real tesk && chown -h 65534 tesk",
                             "ERROR! : /var/tesk is reached through another user's link; nothing "
                             "is done.\n"}),
    [](const ::testing::TestParamInfo<ForeignDirectoryCase>& info) { return info.param.name; });

// An operator's own link to another directory keeps working.
TEST(LogDirectoryTest, RootsLinkToRootsDirectoryIsUsed) {
  SimHost host(kBrocadeHost);
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_TRUE(InHost(host, "var/upper", "rm -rf tesk && mkdir real && ln -s real tesk"));

  HostRun run = host.Run({"/d", "out.xml"});

  EXPECT_EQ(3, run.status) << run.err;
  EXPECT_EQ(run.out, host.HostFile("var/upper/real/Component.log"));
}

// In one mount namespace: a reader of the FIFO log that goes away while
// the tool is held; then the tool is let go and writes into a log that
// nobody reads any more.
const char kLeavingReader[] =
    "file bcu.delay\nuntil release\nend\n"
    "file leaving-reader.sh\n"
    "exec 3<>/var/tesk/Component.log\n"
    "cat /var/tesk/Component.log 3<&- >received &\n"
    "reader=$!\n"
    "\"$1\" 3<&- >run.out 2>&1 &\n"
    "run=$!\n"
    "until [ -e bcu.started ]; do sleep 0.1; done\n"
    "kill $reader\n"
    "wait $reader\n"
    "exec 3<&-\n"
    "touch release\n"
    "wait $run\n"
    "echo $? >run.status\n"
    "end\n";

TEST(FifoLogTest, ToolOutlivesAReaderThatLeaves) {
  SimHost host(kBrocadeHost + kLeavingReader);
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_TRUE(InHost(host, "var/upper/tesk", "mkfifo Component.log"));

  HostRun reader = host.Wait(host.Start("/bin/bash", {"leaving-reader.sh", kUpdateProgram}), 120);

  ASSERT_EQ(0, reader.status) << reader.err;
  EXPECT_EQ("1\n", host.PackageFile("run.status"));
  EXPECT_EQ(kBrocadeCall, host.PackageFile("bcu.calls"));
  std::string out = host.PackageFile("run.out");
  // Each piece the component logs after the reader left is reported as
  // unwritable, the tool's own exit code among them.
  EXPECT_NE(std::string::npos,
            out.find("Flash Engine exit code: ERROR : Unable to write to log file\n0"))
      << out;
}

// ---- what the run writes in the package directory

TEST(DocumentTargetTest, LinkIsReplacedNotWrittenThrough) {
  SimHost host(kBrocadeHost);
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_TRUE(InHost(host, "package", "echo kept >victim && ln -s victim out.xml"));

  HostRun run = host.Run({"/d", "out.xml"});

  EXPECT_EQ(3, run.status) << run.err;
  EXPECT_EQ("kept\n", host.PackageFile("victim"));
  struct stat document = StatusOf(host, "package/out.xml");
  EXPECT_TRUE(S_ISREG(document.st_mode));
  EXPECT_EQ(0644u, document.st_mode & 07777);
  EXPECT_NE(std::string::npos, host.PackageFile("out.xml").find("<vantor_rom_discovery"));
  // No temporary file is left beside it.
  EXPECT_EQ("out.xml\n", host.RunProgram("/bin/sh", {"-c", "ls out.xml*"}).out);
}

struct TargetCase {
  const char* name;
  const char* plant;  // run in the package directory before the run
  const char* path;   // given after /d
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class UnusableDocumentTargetTest : public ::testing::TestWithParam<TargetCase> {};

// Refused at once, never waited on.
TEST_P(UnusableDocumentTargetTest, IsRefused) {
  SimHost host(kBrocadeHost);
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_TRUE(InHost(host, "package", GetParam().plant));

  HostRun run = host.Wait(host.Start(kUpdateProgram, {"/d", GetParam().path}), 60);

  EXPECT_EQ(7, run.status) << run.err;
  EXPECT_EQ(std::string(kSeparator) + "ERROR! : Discovery document " + GetParam().path +
                " is not a regular file.\n",
            run.out);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, UnusableDocumentTargetTest,
    ::testing::Values(TargetCase{"Fifo", "mkfifo out.xml", "out.xml"},
                      TargetCase{"Directory", "mkdir out.xml", "out.xml"},
                      TargetCase{"Device", "true", "/dev/null"}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

// A link left at ./bcu is removed before the tool is copied there, so the
// copy never lands in, nor changes the mode of, what the link points to.
TEST(BrocadeToolCopyTest, LinkAtTheCopysPlaceIsNotWrittenThrough) {
  SimHost host(kBrocadeHost);
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_TRUE(InHost(host, "etc/upper", "echo kept >victim && chmod 0600 victim"));
  ASSERT_TRUE(InHost(host, "package", "ln -s /etc/victim bcu"));

  HostRun run = host.Run({});

  EXPECT_EQ(1, run.status) << run.err;
  EXPECT_EQ(kBrocadeCall, host.PackageFile("bcu.calls"));
  EXPECT_EQ("kept\n", host.HostFile("etc/upper/victim"));
  EXPECT_EQ(0600u, StatusOf(host, "etc/upper/victim").st_mode & 07777);
  EXPECT_TRUE(S_ISREG(StatusOf(host, "package/bcu").st_mode));
}

}  // namespace

// The update history on a simulated QLogic host: a flash recorded with its
// items, a killed component whose tool's code a later run records, a
// killed session that leaves a warning until a later flash of the same
// adapter ends well, a history that cannot be used, and fchba-history's
// table and JSON.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "sample_adapters.h"
#include "sim_host.h"

namespace {

const char kQLogic[] = FCHBA_BINARY_DIR "/fchba-update-qlogic";
const char kHistory[] = FCHBA_BINARY_DIR "/fchba-history";
const char kSeparator[] = "---------------------------------------------------\n";
// The warning is kept in two halves because the start time between them differs from run to run.
const char kInterruptedStart[] = "WARNING! : An earlier flash did not finish (started ";
const char kInterruptedEnd[] =
    ", package package); the adapters may not hold the firmware it was writing.\n";
// Two codes are in play: the tool reports success as 0, the component reports a completed flash as
// 1, also as its exit status.
const char kFlashed[] = "Flash Engine exit code: 0\nFlash complete [1]\n";

// These strings build on one another and are initialised in the order written, so a new one
// belongs below those it uses.
const std::string kAdapter = QLogicAdapter("0c");
// The library, the extension and the pci line must describe one and the same adapter: all three
// put it at bus 0c with subsystem 1077:015d.
const std::string kHardware = "library qla /usr/lib/hbasim/libqla.so\n" + kAdapter +
                              "extension /usr/lib/libqlsdm.so\n" + kAdapter +
                              "pci 0000:0c:00.0 vendor=0x1077 device=0x2532 "
                              "subsystem_vendor=0x1077 subsystem_device=0x015d\n" +
                              "package qlogic\n";
// The tool waits while its delay file says "hold".
const std::string kHeld = kHardware + "file vantorqlafwupdate.delay\nhold\nend\n";

int Count(const std::string& text, const std::string& piece) {
  int count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// The size check comes first because the unsigned subtraction would wrap for a text shorter than
// `end`.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The output of a run right after its separator, as long as `expected`.
std::string AfterSeparator(const std::string& out, size_t length) {
  // Looks at the first separator only. sizeof counts the terminating null, hence the minus one.
  // Without a separator the result is empty, so a comparison with the expected text fails.
  auto at = out.find(kSeparator);
  return at == std::string::npos ? std::string() : out.substr(at + sizeof(kSeparator) - 1, length);
}

// Asks the reader before and after one flash: an empty history is no error and exits 0, and the
// flash then has to show up in both output forms.
TEST(UpdateHistoryTest, FlashIsRecordedWithItemsInTableAndJson) {
  SimHost host(kHardware);
  ASSERT_TRUE(host.built()) << host.buildError();
  HostRun none = host.RunProgram(kHistory, {});
  EXPECT_EQ(0, none.status);
  EXPECT_EQ(0u, none.out.find("No update history on this host")) << none.out;

  HostRun flash = host.RunProgram(kQLogic, {"/f"});
  // 1 is the good result here. The JSON below is expected to keep both codes, 0 for the tool and 1
  // for the component.
  ASSERT_EQ(1, flash.status) << flash.out;
  EXPECT_EQ(std::string::npos, flash.out.find("WARNING!")) << flash.out;

  HostRun table = host.RunProgram(kHistory, {});
  EXPECT_EQ(0, table.status) << table.err;
  EXPECT_NE(std::string::npos, table.out.find("  package  flashed (tool exit 0)\n")) << table.out;
  EXPECT_NE(std::string::npos, table.out.find("  Boot BIOS ROM  ")) << table.out;
  EXPECT_NE(std::string::npos, table.out.find(" \xe2\x86\x92 ")) << table.out;

  HostRun json = host.RunProgram(kHistory, {"--json", "--last", "1"});
  EXPECT_EQ(0, json.status);
  for (const char* field :
       {"\"format\": \"fchba-history\", \"version\": 1", "\"result\": \"flashed\"",
        "\"tool_exit\": 0", "\"component_status\": 1", "\"force\": true",
        "\"executable\": \"fchba-update-qlogic\"", "\"item\": \"Boot BIOS ROM\""})
    EXPECT_NE(std::string::npos, json.out.find(field)) << field << "\n" << json.out;

  // Private to the user running the component.
  HostRun mode = host.RunProgram("/usr/bin/stat", {"-c", "%a %U", "/var/tesk/history.db"});
  // stat runs on the host because the database has this path only there.
  EXPECT_EQ("600 root\n", mode.out);
}

// "$1" the component, "$2" fchba-history. Kills the component alone while
// its tool is held, lets the tool end, then runs a discovery.
const char kKillComponent[] =
    "file kill.sh\n"
    "\"$1\" >killed.out 2>&1 &\n"
    "until [ -e vantorqlafwupdate.started ]; do sleep 0.1; done\n"
    "kill -KILL $!\n"
    "wait $!\n"
    "rm -f vantorqlafwupdate.delay\n"
    "until flock -n /var/tesk/flash.lock true; do sleep 0.1; done\n"
    "\"$1\" /d out.xml >next.out 2>&1\n"
    "\"$2\" >history.txt\n"
    "end\n";

// The script kills only the component, `$!`, and then removes the delay file, so the orphaned tool
// goes on and ends by itself with 0. Waiting until flash.lock is free keeps the discovery from
// meeting a flash that is still running. That discovery is the run that has to pick up the tool's
// code.
TEST(UpdateHistoryTest, KilledComponentsToolCodeIsRecordedByTheNextRun) {
  SimHost host(kHeld + kKillComponent);
  ASSERT_TRUE(host.built()) << host.buildError();
  HostRun run = host.RunProgram("/bin/bash", {"kill.sh", kQLogic, kHistory});
  // The script's status is that of its last command, the history reader, so this also shows that
  // the reader exited with 0.
  ASSERT_EQ(0, run.status) << run.err;

  std::string next = host.PackageFile("next.out");
  // The outcome could still be learnt, so nothing is left to warn about.
  EXPECT_EQ(std::string::npos, next.find("WARNING!")) << next;
  std::string history = host.PackageFile("history.txt");
  EXPECT_NE(std::string::npos, history.find("outcome recorded later (tool exit 0)")) << history;
}

// "$1" the component, "$2" fchba-history, "$3" another executable. Kills
// the tool's whole session and the component; then another executable
// runs, the history is listed, a flash ends well and a discovery follows.
const char kKillSession[] =
    "file session.sh\n"
    "\"$1\" >killed.out 2>&1 &\n"
    "component=$!\n"
    "until [ -e vantorqlafwupdate.started ]; do sleep 0.1; done\n"
    "session=$(ps -o sid= -p \"$(cat vantorqlafwupdate.started)\" | tr -d ' ')\n"
    "kill -KILL -- -$session $component\n"
    "wait $component\n"
    "until flock -n /var/tesk/flash.lock true; do sleep 0.1; done\n"
    "rm -f vantorqlafwupdate.delay vantorqlafwupdate.started\n"
    "\"$3\" >other.out 2>&1\n"
    "\"$2\" >interrupted.txt\n"
    "\"$2\" --json >interrupted.json\n"
    "\"$1\" /f >flash.out 2>&1\n"
    "echo $? >flash.status\n"
    "\"$2\" --json >resolved.json\n"
    "\"$1\" /d out.xml >after.out 2>&1\n"
    "exit 0\n"
    "end\n";

// Here nobody survives to report the tool's code. The script looks up the tool's session and kills
// the process group of that number; the component is named separately in the same kill. The files
// then trace the record in order: another executable's warning, the listing while unresolved, a
// good flash, the listing after it, and a discovery without a warning.
TEST(UpdateHistoryTest, KilledSessionWarnsEveryRunUntilTheAdapterIsFlashedAgain) {
  SimHost host(kHeld + kKillSession);
  ASSERT_TRUE(host.built()) << host.buildError();
  HostRun run = host.RunProgram("/bin/bash", {"session.sh", kQLogic, kHistory, kUpdateProgram});
  // The script ends with "exit 0", so this says nothing about the single runs; their results are
  // judged from the files they left.
  ASSERT_EQ(0, run.status) << run.err;

  // Right after the separator, in a run of another executable too.
  for (const char* file : {"other.out", "flash.out"}) {
    // The good flash has to warn as well, since the old record is still open when that run starts.
    std::string out = host.PackageFile(file);
    // AfterSeparator cuts the output to the length of the expected text, so equality means that
    // the warning follows the separator with nothing in between.
    EXPECT_EQ(kInterruptedStart, AfterSeparator(out, sizeof(kInterruptedStart) - 1)) << out;
    EXPECT_EQ(1, Count(out, kInterruptedEnd)) << out;
  }
  EXPECT_NE(std::string::npos, host.PackageFile("interrupted.txt").find("  package  interrupted\n"))
      << host.PackageFile("interrupted.txt");
  // The result and the `unresolved` flag are separate fields: the first stays in the history for
  // good, the second is what the later flash changes.
  EXPECT_NE(std::string::npos, host.PackageFile("interrupted.json")
                                   .find("\"result\": \"interrupted\", \"unresolved\": true"));
  // The good flash of the same adapter resolves it.
  std::string resolved = host.PackageFile("resolved.json");
  // The old record still reads "interrupted"; only its flag has turned to false, and the new flash
  // stands beside it as a record of its own.
  EXPECT_NE(std::string::npos, resolved.find("\"result\": \"interrupted\", \"unresolved\": false"))
      << resolved;
  EXPECT_NE(std::string::npos, resolved.find("\"result\": \"flashed\", \"unresolved\": false"));
  EXPECT_EQ("1\n", host.PackageFile("flash.status"));
  EXPECT_TRUE(EndsWith(host.PackageFile("flash.out"), kFlashed));
  std::string after = host.PackageFile("after.out");
  EXPECT_EQ(std::string::npos, after.find("WARNING!")) << after;
}

// "$1" the component, "$2" fchba-history. A discovery and the history's
// reader while the flash's tool is held.
const char kDuringFlash[] =
    "file during.sh\n"
    "\"$1\" >flash.out 2>&1 &\n"
    "until [ -e vantorqlafwupdate.started ]; do sleep 0.1; done\n"
    "\"$1\" /d out.xml >discovery.out 2>&1\n"
    "echo $? >discovery.status\n"
    "\"$2\" >history.txt\n"
    "echo $? >history.status\n"
    "rm -f vantorqlafwupdate.delay\n"
    "wait $!\n"
    "echo $? >flash.status\n"
    "end\n";

// The tool is held while the other two programs run, and is released only after both have
// finished. `$!` still names the flash at the script's `wait`, as nothing else was put in the
// background, so flash.status holds the component's code.
TEST(UpdateHistoryTest, DiscoveryAndReaderDuringAFlashNeitherFailNorWarn) {
  SimHost host(kHeld + kDuringFlash);
  ASSERT_TRUE(host.built()) << host.buildError();
  HostRun run = host.RunProgram("/bin/bash", {"during.sh", kQLogic, kHistory});
  ASSERT_EQ(0, run.status) << run.err;

  EXPECT_EQ("3\n", host.PackageFile("discovery.status"));
  EXPECT_EQ(std::string::npos, host.PackageFile("discovery.out").find("WARNING!"));
  EXPECT_EQ("0\n", host.PackageFile("history.status"));
  // A flash under way has no outcome yet and is therefore listed as interrupted, although the
  // discovery at the same moment must not warn about it.
  EXPECT_NE(std::string::npos, host.PackageFile("history.txt").find("  package  interrupted\n"));
  EXPECT_EQ("1\n", host.PackageFile("flash.status"));
}

// Every package carries the reader, which lists the flash made from that
// package on the host.
TEST(UpdateHistoryTest, PackagedReaderListsThePackagesFlash) {
  char pattern[] = "/tmp/history-package.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  std::string parent = pattern;
  // The package is made by the real packaging script, so this covers what it puts into the
  // package, the reader included.
  std::string made = "bash " FCHBA_SOURCE_DIR "/scripts/make-package.sh " +
                     std::string(kQLogic) + " " + parent + "/pkg " FCHBA_SOURCE_DIR
                     "/sim/package/qlogic >/dev/null";
  ASSERT_EQ(0, system(made.c_str()));
  // Cuts off the closing "package qlogic" line, so that the package-dir line below can take its
  // place.
  std::string hardware = kHardware.substr(0, kHardware.find("package qlogic\n"));
  SimHost host(hardware + "package-dir " + parent + "/pkg\n");
  // The made package goes before the next assertion, which would return from the test and leave it
  // behind. The runs below work without it, from the host's own package directory.
  ASSERT_EQ(0, system(("rm -rf " + parent).c_str()));
  ASSERT_TRUE(host.built()) << host.buildError();

  // The relative paths resolve in the package directory, where programs on the host run.
  ASSERT_EQ(1, host.RunProgram("./fchba-update-qlogic", {}).status);
  HostRun listed = host.RunProgram("./fchba-history", {"--last", "1"});
  EXPECT_EQ(0, listed.status) << listed.err;
  EXPECT_NE(std::string::npos, listed.out.find("  package  flashed (tool exit 0)\n")) << listed.out;
}

// A history that cannot be used never stops a flash.
const char kDamaged[] = "history.db is damaged (moved aside to history.db.corrupt-";
// One way to spoil history.db. A damaged file is expected to be moved aside, while one that is
// refused for another reason stays where it is.
struct BadHistory {
  const char* name;
  const char* setup;   // shell lines run in /var/tesk before the flash
  const char* reason;  // how REASON of the warning begins
  bool movedAside;
};

class BadHistoryTest : public ::testing::TestWithParam<BadHistory> {};

TEST_P(BadHistoryTest, FlashGoesOnWithOneWarning) {
  const BadHistory& c = GetParam();
  // `setup` follows the cd, so its relative names land in /var/tesk. The newline before "end" lets
  // the last shell line finish and closes the file block.
  SimHost host(kHardware + "file bad.sh\nmkdir -p /var/tesk && cd /var/tesk\n" + c.setup +
               "\nend\n");
  ASSERT_TRUE(host.built()) << host.buildError();
  // The status is that of the last command in `setup`, so each case has to end with one that
  // succeeds; in Truncated that is truncate.
  ASSERT_EQ(0, host.RunProgram("/bin/sh", {"bad.sh"}).status);

  HostRun flash = host.RunProgram(kQLogic, {"/f"});
  EXPECT_EQ(1, flash.status) << flash.out;
  EXPECT_EQ(1, Count(flash.out, std::string("WARNING! : The update history cannot be used: ") +
                                    c.reason))
      << flash.out;
  EXPECT_EQ(1, Count(flash.out, "; flashing without it.\n")) << flash.out;
  // The two counts above match parts of the one expected warning; this one makes sure that no
  // second warning of another kind came with it.
  EXPECT_EQ(1, Count(flash.out, "WARNING!")) << flash.out;
  EXPECT_TRUE(EndsWith(flash.out, kFlashed)) << flash.out;
  HostRun listing = host.RunProgram("/bin/sh", {"-c", "ls /var/tesk"});
  // Checks both directions: a copy must exist for a damaged file and must not for the others.
  EXPECT_EQ(c.movedAside, listing.out.find("history.db.corrupt-") != std::string::npos)
      << listing.out;
  // Only here is the way clear for a new history. In the other cases the obstacle is still in
  // place and would bring the same warning again.
  if (c.movedAside) {
    // The next flash starts a new history and records itself.
    HostRun again = host.RunProgram(kQLogic, {"/f"});
    EXPECT_EQ(std::string::npos, again.out.find("WARNING!")) << again.out;
    EXPECT_NE(std::string::npos, host.RunProgram(kHistory, {}).out.find("flashed"));
  }
}

// Each case should fail for one reason only. In Truncated 40 rows of 900 bytes would fill 36000
// bytes, of which 6000 are left. AnotherUsers is a readable database whose owner is changed to
// user 1, and NewerSchema one whose user_version of 99 is too high. The names become parts of test
// names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadHistoryTest,
    ::testing::Values(
        BadHistory{"Garbage", "head -c 8192 /dev/urandom > history.db", kDamaged,
                   true},
        BadHistory{"ZeroLength", ": > history.db", kDamaged, true},
        BadHistory{"Truncated",
                   "sqlite3 history.db 'CREATE TABLE t(x); INSERT INTO t "
                   "SELECT randomblob(900) FROM generate_series(1,40);' 2>/dev/null || "
                   "sqlite3 history.db \"CREATE TABLE t(x); WITH RECURSIVE n(i) AS (SELECT 1 "
                   "UNION ALL SELECT i+1 FROM n WHERE i<40) INSERT INTO t SELECT randomblob(900) "
                   "FROM n;\"\ntruncate -s 6000 history.db",
                   kDamaged, true},
        BadHistory{"Directory", "mkdir history.db", "history.db is not a regular file", false},
        BadHistory{"Link", "ln -s Component.log history.db", "history.db is a symbolic link",
                   false},
        BadHistory{"AnotherUsers", "sqlite3 history.db 'PRAGMA user_version=2' && chown 1:1 history.db",
                   "history.db belongs to another user", false},
        BadHistory{"NewerSchema", "sqlite3 history.db 'CREATE TABLE t(x); PRAGMA user_version=99'",
                   "history.db was written by a newer version of this program", false}),
    [](const ::testing::TestParamInfo<BadHistory>& info) { return std::string(info.param.name); });

}  // namespace

// fchba-capture on simulated hosts, and the capture replayed on a host
// built from it (simhost's `capture` directive): every executable prints,
// logs and writes there what it did on the captured host.
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "sample_adapters.h"
#include "sim_host.h"

namespace {

const char kCaptureProgram[] = FCHBA_BINARY_DIR "/fchba-capture";
const char kBrocadeProgram[] = FCHBA_BINARY_DIR "/fchba-update";
const char kQLogicProgram[] = FCHBA_BINARY_DIR "/fchba-update-qlogic";
const char kEmulexProgram[] = FCHBA_BINARY_DIR "/fchba-update-emulex";
const char kCapturedHostName[] = "hba-host-7.example.com";

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

// A second QLogic adapter on bus 0c: its first port's statistics and its
// second port's attributes fail, and its texts hold bytes that are not
// UTF-8.
std::string FailingPortAdapter() {
  return "[adapter]\n"
         "name=qlogic-sim-1\n"
         "node_wwn=20:00:00:e0:8b:0a:1b:2d\n"
         "serial_number=RFD0912\xff\x01X\n"
         "model_description=QLE2562 \xc3(dual)\n"
         "option_rom_version=v.3.20 (x86)\n"
         "vendor_specific_id=0x015d1077\n"
         "subsystem_vendor=1077\n"
         "subsystem_device=015d\n"
         "pci_bus=0c\n"
         "pci_function=0\n"
         "[port]\n"
         "port_wwn=21:00:00:e0:8b:0a:1b:2d\n"
         "fail=statistics\n"
         "[port]\n"
         "port_wwn=21:01:00:e0:8b:0a:1b:2d\n"
         "fail=attributes\n";
}

// Two QLogic adapters beside libraries that do not load: one without the
// registration symbol, one whose LoadLibrary fails, one named in
// /etc/hba.conf that does not exist.
std::string QLogicHost() {
  std::string adapters = QLogicAdapter("0b") + FailingPortAdapter();
  return "library noreg /usr/lib/hbasim/libnoreg.so libsimhba_no_register.so\n"
         "hbaconf missing\\t/usr/lib/hbasim/libmissing.so\n"
         "library refusing /usr/lib/hbasim/librefusing.so\n"
         "fail=loadlibrary\n"
         "library qla /usr/lib/hbasim/libqla.so\n" + adapters +
         "extension /usr/lib/libqlsdm.so\n" + adapters +
         "pci 0000:0b:00.0 vendor=0x1077 device=0x2532 subsystem_vendor=0x1077 "
         "subsystem_device=0x015d\n"
         "pci 0000:0c:00.0 vendor=0x1077 device=0x2532 subsystem_vendor=0x1077 "
         "subsystem_device=0x015d\n";
}

std::string BrocadeHost() {
  std::string adapter = BrocadeAdapter("3.0.0.0");
  return "library bfa /usr/lib/hbasim/libbfa.so\n" + adapter + "extension /usr/lib/bfahbaapi.so\n" +
         adapter +
         "pci 0000:0b:00.0 vendor=0x1657 device=0x0013 subsystem_vendor=0x1657 "
         "subsystem_device=0x0022\n";
}

// The sample listing with a NUL byte and bytes that are not UTF-8 in its
// lines.
std::string OddEmulexListing() {
  std::string listing = ReadWholeFile(FCHBA_SOURCE_DIR "/sim/package/emulex/elxflash-listing.txt");
  std::string::size_type status = listing.find("Status=OK");
  listing.insert(status + 9, std::string("\0\xfe\xff", 3));
  return "file-bytes " + Hex(listing + "HBA=\x80\x81, PCI ID=\x00\n") + " elxflash-listing.txt\n";
}

// Whether `text` at `at` has the shape of `pattern`, where '9' stands for
// any digit.
bool HasShape(const std::string& text, size_t at, const char* pattern) {
  size_t length = strlen(pattern);
  if (at + length > text.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    bool digit = text[at + i] >= '0' && text[at + i] <= '9';
    if (pattern[i] == '9' ? !digit : text[at + i] != pattern[i]) return false;
  }
  return true;
}

// Dates (2026-12-16) and times of day (07:05:00) in a log, masked.
std::string MaskTimes(const std::string& log) {
  std::string masked;
  for (size_t at = 0; at < log.size();) {
    const char* shape = HasShape(log, at, "9999-99-99") ? "9999-99-99"
                        : HasShape(log, at, "99:99:99") ? "99:99:99"
                                                         : nullptr;
    if (shape) {
      masked += "<time>";
      at += strlen(shape);
    } else {
      masked += log[at++];
    }
  }
  return masked;
}

int CollectFile(const char* path, const struct stat* status, int type, struct FTW*);
std::map<std::string, std::string>* g_collected = nullptr;
std::string g_collectRoot;

int CollectFile(const char* path, const struct stat* status, int type, struct FTW*) {
  std::string name = std::string(path).substr(g_collectRoot.size());
  if (type == FTW_F) {
    std::string content = ReadWholeFile(path);
    (*g_collected)[name] = std::to_string(status->st_mode) + ":" + std::to_string(content.size()) +
                           ":" + std::to_string(std::hash<std::string>()(content));
  } else if (type == FTW_SL) {
    char target[4096];
    ssize_t length = readlink(path, target, sizeof(target));
    (*g_collected)[name] = "link:" + std::string(target, length > 0 ? length : 0);
  } else {
    (*g_collected)[name] = std::to_string(status->st_mode);
  }
  return 0;
}

// Every entry below `dir` with its mode and a digest of its content (a
// link's target), but the files the test fixture itself writes there, the
// overlays' scratch directories (made by the mounts of any run) and the
// simulated kit's record of its image (inode numbers and change times).
std::map<std::string, std::string> TreeOf(const std::string& dir) {
  std::map<std::string, std::string> files;
  g_collected = &files;
  g_collectRoot = dir;
  nftw(dir.c_str(), CollectFile, 16, FTW_PHYS);
  g_collected = nullptr;
  for (const char* fixture : {"/run.out", "/run.err", "/capture.json", "/elxflash-image.txt"})
    files.erase(fixture);
  for (auto entry = files.begin(); entry != files.end();) {
    const std::string& name = entry->first;
    bool scratch = name.size() >= 10 && name.compare(name.size() - 10, 10, "/work/work") == 0;
    entry = scratch ? files.erase(entry) : std::next(entry);
  }
  return files;
}

// The entries whose digests differ, for a readable failure.
std::string Differences(const std::map<std::string, std::string>& a,
                        const std::map<std::string, std::string>& b) {
  std::string text;
  for (const auto& entry : a) {
    auto other = b.find(entry.first);
    if (other == b.end()) text += "only before: " + entry.first + "\n";
    else if (other->second != entry.second) text += "changed: " + entry.first + "\n";
  }
  for (const auto& entry : b)
    if (!a.count(entry.first)) text += "only after: " + entry.first + "\n";
  return text;
}

// Runs fchba-capture on `host` under the host name kCapturedHostName,
// with the package directory as its --package; the file lands beside the
// host directory's own files.
HostRun Capture(const SimHost& host, const std::vector<std::string>& options = {}) {
  std::string command = std::string("hostname ") + kCapturedHostName + " && exec " +
                        kCaptureProgram + " --output " + host.dir() + "/capture.json --package .";
  for (const std::string& option : options) command += " " + option;
  return host.RunProgram("/usr/bin/unshare", {"--uts", "/bin/sh", "-c", command});
}

std::string CaptureFile(const SimHost& host) { return host.dir() + "/capture.json"; }

struct RoundTripCase {
  const char* name;
  const char* program;
  std::string host;     // description lines of the adapters
  std::string package;  // description lines of the package and its tools
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// Runs `args` on both hosts and expects the same status, console, log
// (times masked) and package files.
void ExpectSameRun(const SimHost& captured, const SimHost& replayed, const char* program,
                   const std::vector<std::string>& args) {
  std::string what = args.empty() ? "a flash" : args[0];
  HostRun original = captured.RunProgram(program, args);
  HostRun replay = replayed.RunProgram(program, args);
  EXPECT_EQ(original.status, replay.status) << what;
  EXPECT_EQ(original.out, replay.out) << what;
  EXPECT_EQ(original.err, replay.err) << what;
  EXPECT_EQ(MaskTimes(captured.Log()), MaskTimes(replayed.Log())) << what;
  EXPECT_EQ(Differences(TreeOf(captured.dir() + "/package"), TreeOf(replayed.dir() + "/package")),
            "")
      << what;
}

class CaptureRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CaptureRoundTripTest, ReplayedHostRunsAsTheCapturedOne) {
  const RoundTripCase& c = GetParam();
  SimHost captured(c.host + c.package);
  ASSERT_TRUE(captured.built()) << captured.buildError();
  HostRun capture = Capture(captured);
  ASSERT_EQ(capture.status, 0) << capture.err;
  SimHost replayed(c.package + "capture " + CaptureFile(captured) + "\n");
  ASSERT_TRUE(replayed.built()) << replayed.buildError();

  ExpectSameRun(captured, replayed, c.program, {"/d", "out.xml"});
  EXPECT_FALSE(captured.PackageFile("out.xml").empty());
  ExpectSameRun(captured, replayed, c.program, {});
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, CaptureRoundTripTest,
    ::testing::Values(
        RoundTripCase{"Brocade", kBrocadeProgram, BrocadeHost(), "package brocade\n"},
        RoundTripCase{"QLogicBesideFailingLibrariesAndPorts", kQLogicProgram, QLogicHost(),
                      "package qlogic\n"},
        RoundTripCase{"EmulexListingWithOddBytes", kEmulexProgram, "",
                      "package emulex\n" + OddEmulexListing()}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST(CaptureTest, LeavesTheHostUnchanged) {
  SimHost host(QLogicHost() + "package emulex\n");
  ASSERT_TRUE(host.built()) << host.buildError();
  std::map<std::string, std::string> before = TreeOf(host.dir());

  HostRun capture = Capture(host);

  ASSERT_EQ(capture.status, 0) << capture.err;
  EXPECT_EQ(Differences(before, TreeOf(host.dir())), "");
  EXPECT_NE(ReadWholeFile(CaptureFile(host)).find("\"schema_version\": 1"), std::string::npos);
}

// The hex of every text form a WWN takes in the capture.
std::vector<std::string> WwnForms(const std::string& colonText) {
  std::string bytes;
  for (size_t i = 0; i < colonText.size(); i += 3)
    bytes += static_cast<char>(std::stoi(colonText.substr(i, 2), nullptr, 16));
  return {Hex(bytes), Hex(colonText)};
}

TEST(CaptureTest, AnonymisedCaptureHoldsNoIdentityAndReplaysTheSame) {
  std::string host = QLogicHost() + "package qlogic\n";
  SimHost captured(host);
  ASSERT_TRUE(captured.built()) << captured.buildError();
  HostRun capture = Capture(captured, {"--anonymise"});
  ASSERT_EQ(capture.status, 0) << capture.err;

  // Hexadecimal throughout: a value is found in its hex at an even place.
  std::string file = ReadWholeFile(CaptureFile(captured));
  auto holds = [&](const std::string& hex) {
    for (size_t at = file.find(hex); at != std::string::npos; at = file.find(hex, at + 1)) {
      size_t start = file.rfind('"', at);
      if ((at - start - 1) % 2 == 0) return true;
    }
    return false;
  };
  std::vector<std::string> secrets = {Hex(kCapturedHostName), Hex("RFD0912\xff\x01X")};
  for (const char* wwn : {"20:00:00:e0:8b:0a:1b:2c", "21:00:00:e0:8b:0a:1b:2c",
                          "20:00:00:e0:8b:0a:1b:2d", "21:00:00:e0:8b:0a:1b:2d"})
    for (const std::string& form : WwnForms(wwn)) secrets.push_back(form);
  for (const std::string& secret : secrets) EXPECT_FALSE(holds(secret)) << secret;

  SimHost replayed("package qlogic\ncapture " + CaptureFile(captured) + "\n");
  ASSERT_TRUE(replayed.built()) << replayed.buildError();
  ExpectSameRun(captured, replayed, kQLogicProgram, {"/d", "out.xml"});
  ExpectSameRun(captured, replayed, kQLogicProgram, {});
}

// The Brocade flash chooses its tool by the kernel release: the replay's
// is the captured one, here an old kernel's.
TEST(CaptureTest, ReplayedFlashSeesTheCapturedKernelRelease) {
  SimHost captured(BrocadeHost() + "package brocade\n");
  ASSERT_TRUE(captured.built()) << captured.buildError();
  ASSERT_EQ(Capture(captured).status, 0);
  std::string file = ReadWholeFile(CaptureFile(captured));
  std::string::size_type at = file.find("\"kernel_release_hex\": \"");
  ASSERT_NE(at, std::string::npos);
  at += strlen("\"kernel_release_hex\": \"");
  std::string old = captured.dir() + "/old-kernel.json";
  std::ofstream(old, std::ios::binary)
      << file.substr(0, at) + Hex("2.6.18-old") + file.substr(file.find('"', at));
  SimHost replayed("package brocade\ncapture " + old + "\n");
  ASSERT_TRUE(replayed.built()) << replayed.buildError();

  HostRun run = replayed.RunProgram(kBrocadeProgram, {});

  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(replayed.Log().find("Kernel : 2  major : 6  minor : 18\n"), std::string::npos)
      << replayed.Log();
  EXPECT_EQ(replayed.PackageFile("bcu.calls"), "ioctl boot --update bfa_boot_fw -a\n");
}

// A library whose adapter crashes its reader, and one whose adapter never
// answers (it waits for a file the test never makes): the capture ends,
// partial, names both, and its replay runs as a host with only the other
// library does.
TEST(CaptureTest, CrashingAndHangingLibrariesLeaveAPartialCapture) {
  std::string good = QLogicAdapter("0b");
  std::string package =
      "pci 0000:0b:00.0 vendor=0x1077 device=0x2532 subsystem_vendor=0x1077 "
      "subsystem_device=0x015d\n"
      "package qlogic\n";
  SimHost captured("library crashing /usr/lib/hbasim/libcrashing.so\n[adapter]\nfail=crash\n"
                   "library qla /usr/lib/hbasim/libqla.so\n" + good +
                   "library hanging /usr/lib/hbasim/libhanging.so\n[adapter]\n"
                   "hang_until=@HOST@/never\n"
                   "extension /usr/lib/libqlsdm.so\n" + good + package);
  ASSERT_TRUE(captured.built()) << captured.buildError();

  // Long enough for a sanitizer's report of the crash on a loaded machine;
  // the hanging library costs the whole limit.
  HostRun capture = Capture(captured, {"--time-limit", "5"});

  EXPECT_EQ(capture.status, 3) << capture.err;
  // The signal is SIGSEGV, or SIGABRT where a sanitizer reports it first.
  EXPECT_NE(capture.err.find("/usr/lib/hbasim/libcrashing.so crashed (signal "), std::string::npos)
      << capture.err;
  EXPECT_NE(capture.err.find("/usr/lib/hbasim/libhanging.so did not answer in time"),
            std::string::npos)
      << capture.err;
  EXPECT_NE(capture.err.find("the capture is partial"), std::string::npos) << capture.err;

  SimHost replayed("package qlogic\ncapture " + CaptureFile(captured) + "\n");
  ASSERT_TRUE(replayed.built()) << replayed.buildError();
  SimHost onlyGood("library qla /usr/lib/hbasim/libqla.so\n" + good +
                   "extension /usr/lib/libqlsdm.so\n" + good + package);
  ASSERT_TRUE(onlyGood.built()) << onlyGood.buildError();
  ExpectSameRun(onlyGood, replayed, kQLogicProgram, {"/d", "out.xml"});
}

struct DamageCase {
  const char* name;
  std::string (*damage)(const std::string& capture);
  const char* message;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

std::string Replaced(const std::string& text, const std::string& from, const std::string& to) {
  std::string::size_type at = text.find(from);
  return at == std::string::npos ? text : text.substr(0, at) + to + text.substr(at + from.size());
}

class DamagedCaptureTest : public ::testing::TestWithParam<DamageCase> {};

// A capture that cannot be trusted whole builds no host at all.
TEST_P(DamagedCaptureTest, IsRefusedBeforeAnythingIsBuilt) {
  const DamageCase& c = GetParam();
  SimHost captured(BrocadeHost() + "package brocade\n");
  ASSERT_TRUE(captured.built()) << captured.buildError();
  ASSERT_EQ(Capture(captured).status, 0);
  std::string damaged = captured.dir() + "/damaged.json";
  std::ofstream(damaged, std::ios::binary) << c.damage(ReadWholeFile(CaptureFile(captured)));

  SimHost replayed("package brocade\ncapture " + damaged + "\n");

  EXPECT_FALSE(replayed.built());
  EXPECT_NE(replayed.buildError().find(c.message), std::string::npos) << replayed.buildError();
  EXPECT_NE(replayed.buildError().find("the capture file is refused"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedCaptureTest,
    ::testing::Values(
        DamageCase{"Corrupt", [](const std::string& t) { return Replaced(t, "\"libraries\": [", "\"libraries\": [}"); },
                   "not a capture file (corrupt or cut short)"},
        DamageCase{"Truncated", [](const std::string& t) { return t.substr(0, t.size() / 2); },
                   "not a capture file (corrupt or cut short)"},
        DamageCase{"NewerSchema",
                   [](const std::string& t) {
                     return Replaced(t, "\"schema_version\": 1", "\"schema_version\": 2");
                   },
                   "schema version 2 is newer than this replay reads (1)"},
        DamageCase{"FieldMissing",
                   [](const std::string& t) { return Replaced(t, "\"out_hex\": ", "\"out\": "); },
                   "missing field \"libraries[0].calls[0].out_hex\""},
        DamageCase{"BytesNotHex",
                   [](const std::string& t) {
                     return Replaced(t, "\"name_hex\": \"", "\"name_hex\": \"zz");
                   },
                   "field \"libraries[0].name_hex\" is not hexadecimal bytes"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

}  // namespace

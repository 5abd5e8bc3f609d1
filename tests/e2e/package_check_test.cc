// Packages made by scripts/make-package.sh, checked by the executable they
// carry on a simulated host: a verified run is the usual run, and a damaged
// package ends before anything else happens.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "sample_adapters.h"
#include "sim_host.h"

namespace {

const char kSeparator[] = "---------------------------------------------------\n";
const char kVerified[] = "Verifying package...done.\n";
const char kFailed[] = "Verifying package...FAILED!\n";

int Shell(const std::string& command) { return system(command.c_str()); }

// A package directory made by the packaging script, removed again with
// the object.
class MadePackage {
 public:
  MadePackage(const std::string& executable, const std::vector<std::string>& payloads) {
    char pattern[] = "/tmp/fchbapkgXXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    parent_ = pattern;
    std::string command = "bash " FCHBA_SOURCE_DIR "/scripts/make-package.sh " + executable + " " +
                          dir() + " " + FCHBA_SOURCE_DIR "/sim/package/" + payloads[0];
    for (size_t i = 1; i < payloads.size(); ++i) command += " " + payloads[i];
    made_ = system((command + " >/dev/null").c_str()) == 0;
  }
  ~MadePackage() {
    if (!parent_.empty()) Shell("rm -rf " + parent_);
  }
  MadePackage(const MadePackage&) = delete;
  MadePackage& operator=(const MadePackage&) = delete;

  bool made() const { return made_; }
  std::string dir() const { return parent_ + "/package"; }

 private:
  std::string parent_;
  bool made_ = false;
};

// One executable with the sample package of its vendor and a host on
// which its usual run flashes one adapter.
struct Vendor {
  const char* name;
  const char* executable;
  std::vector<std::string> payloads;  // the first one under sim/package
  std::string hostLines;              // adapters and PCI devices
  const char* image;                  // what a damaged transfer hits
  const char* toolCalls;              // what the simulated tool writes when run
  int flashStatus;
};

void PrintTo(const Vendor& vendor, std::ostream* os) { *os << vendor.name; }

std::string HbaApiHost(const std::string& adapter, const std::string& library,
                       const std::string& extension, const std::string& pci) {
  return "library sim " + library + "\n" + adapter + "extension " + extension + "\n" + adapter +
         "pci " + pci + "\n";
}

const std::string kBrocadeAdapter = BrocadeAdapter("BIOS 3.0.3.0");
const std::string kQLogicAdapter = QLogicAdapter("0b");


const Vendor kVendors[] = {
    {"Brocade", "fchba-update", {"brocade"},
     HbaApiHost(kBrocadeAdapter, "/usr/lib/hbasim/libbfa.so", "/usr/lib/bfahbaapi.so",
                "0000:0b:00.0 vendor=0x1657 device=0x0013 subsystem_vendor=0x1657 "
                "subsystem_device=0x0022"),
     "bfa_boot_fw", "bcu.calls", 1},
    {"QLogic", "fchba-update-qlogic", {"qlogic"},
     HbaApiHost(kQLogicAdapter, "/usr/lib/hbasim/libqla.so", "/usr/lib/libqlsdm.so",
                "0000:0b:00.0 vendor=0x1077 device=0x2532 subsystem_vendor=0x1077 "
                "subsystem_device=0x015d"),
     "vantorqlafwupdate", "vantorqlafwupdate.calls", 1},
    // The sample listing holds an adapter that needs an upgrade.
    {"Emulex", "fchba-update-emulex", {"emulex", FCHBA_BINARY_DIR "/sim/package/emulex"}, "",
     "elxflashStandalone-sim.zip", "elxflash-calls.txt", 1},
};

// Turns one byte of the file into another, as a bad transfer would.
bool ChangeMiddleByte(const std::string& path) {
  std::string content = ReadWholeFile(path);
  if (content.empty()) return false;
  content[content.size() / 2] ^= 0x20;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  return static_cast<bool>(file);
}

// Runs a shell command in the host's package directory.
int InPackage(const SimHost& host, const std::string& command) {
  return Shell("cd " + host.dir() + "/package && " + command);
}

// A host whose package directory is a package made for `vendor`.
class PackageHostTest : public ::testing::TestWithParam<Vendor> {
 protected:
  PackageHostTest()
      : package_(std::string(FCHBA_BINARY_DIR "/") + GetParam().executable, GetParam().payloads) {}

  std::string Description() const {
    return GetParam().hostLines + "package-dir " + package_.dir() + "\n";
  }
  // Runs the package's own copy of the executable.
  HostRun RunPackaged(const SimHost& host, const std::vector<std::string>& args) const {
    return host.RunProgram(host.dir() + "/package/" + GetParam().executable, args);
  }
  MadePackage package_;
};

// A run's text without the check's line after the separator.
std::string WithoutCheckLine(const std::string& text) {
  size_t at = strlen(kSeparator);
  if (text.size() < at || text.compare(at, strlen(kVerified), kVerified) != 0) return text;
  return text.substr(0, at) + text.substr(at + strlen(kVerified));
}

TEST_P(PackageHostTest, VerifiedRunIsTheRunWithoutManifest) {
  ASSERT_TRUE(package_.made());
  std::string manifest = ReadWholeFile(package_.dir() + "/SHA256SUMS");
  for (std::string name : {GetParam().executable, "fchba-update.8", "fchba-capture",
                           "fchba-capture.8", "reference.xml", GetParam().image}) {
    EXPECT_NE(std::string::npos, manifest.find("  " + name + "\n")) << name;
  }
  SimHost checked(Description());
  SimHost unchecked(Description());
  ASSERT_TRUE(checked.built()) << checked.buildError();
  ASSERT_TRUE(unchecked.built()) << unchecked.buildError();
  ASSERT_EQ(0, InPackage(unchecked, "rm SHA256SUMS"));

  HostRun verified = RunPackaged(checked, {});
  HostRun plain = RunPackaged(unchecked, {});

  EXPECT_EQ(GetParam().flashStatus, verified.status) << verified.err;
  EXPECT_EQ(plain.status, verified.status);
  std::string log = checked.Log();
  std::string head = std::string(kSeparator) + kVerified + "Loading references...done.\n";
  ASSERT_EQ(head, log.substr(0, head.size()));
  // Apart from the check's line, the very same run.
  EXPECT_EQ(unchecked.Log(), WithoutCheckLine(log));
  EXPECT_EQ(plain.out, WithoutCheckLine(verified.out));
  EXPECT_EQ(std::string::npos, unchecked.Log().find("Verifying"));
  EXPECT_TRUE(checked.PackageFileExists(GetParam().toolCalls));
}

TEST_P(PackageHostTest, ChangedByteInTheImageStopsEveryRun) {
  ASSERT_TRUE(package_.made());
  SimHost host(Description());
  ASSERT_TRUE(host.built()) << host.buildError();
  ASSERT_TRUE(ChangeMiddleByte(host.dir() + "/package/" + GetParam().image));

  HostRun flash = RunPackaged(host, {"/f"});
  HostRun discovery = RunPackaged(host, {"/d", "out.xml"});

  EXPECT_EQ(7, flash.status);
  EXPECT_EQ(7, discovery.status);
  std::string once = std::string(kSeparator) + kFailed + "ERROR! : Package file " +
                     GetParam().image + " does not match its checksum.\n";
  EXPECT_EQ(once + once, host.Log());
  EXPECT_EQ(once, flash.out);
  EXPECT_FALSE(host.PackageFileExists(GetParam().toolCalls));
  EXPECT_FALSE(host.PackageFileExists("out.xml"));
  EXPECT_FALSE(host.PackageFileExists("elxflashStandalone-sim"));
}

INSTANTIATE_TEST_SUITE_P(Executables, PackageHostTest, ::testing::ValuesIn(kVendors),
                         [](const ::testing::TestParamInfo<Vendor>& info) {
                           return std::string(info.param.name);
                         });

// The kinds of damage, on the Brocade package (the check is the same for
// every executable).
struct DamageCase {
  const char* name;
  const char* command;  // run in the package directory
  std::string error;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// "APPENDED" in an expected error stands for the number of a line added
// after the made manifest's last, which moves whenever the package gains
// a file.
std::string WithAppendedLineNumber(std::string error, const std::string& manifest) {
  size_t at = error.find("APPENDED");
  if (at == std::string::npos) return error;
  size_t lines = std::count(manifest.begin(), manifest.end(), '\n');
  return error.replace(at, strlen("APPENDED"), std::to_string(lines + 1));
}

class PackageDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PackageDamageTest, FirstBadEntryIsNamed) {
  const Vendor& brocade = kVendors[0];
  MadePackage package(FCHBA_BINARY_DIR "/fchba-update", brocade.payloads);
  ASSERT_TRUE(package.made());
  SimHost host(brocade.hostLines + "package-dir " + package.dir() + "\n");
  ASSERT_TRUE(host.built()) << host.buildError();
  std::string error = WithAppendedLineNumber(GetParam().error, host.PackageFile("SHA256SUMS"));
  ASSERT_EQ(0, InPackage(host, GetParam().command));

  HostRun run = host.RunProgram(host.dir() + "/package/fchba-update", {});

  EXPECT_EQ(7, run.status);
  EXPECT_EQ(std::string(kSeparator) + kFailed + error, host.Log());
  EXPECT_FALSE(host.PackageFileExists("bcu.calls"));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, PackageDamageTest,
    ::testing::Values(
        DamageCase{"TruncatedImage", "truncate -s 100 bfa_boot_fw",
                   "ERROR! : Package file bfa_boot_fw does not match its checksum.\n"},
        DamageCase{"MissingFile", "rm noioctl/bcu", "ERROR! : Package file noioctl/bcu is missing.\n"},
        DamageCase{"DirectoryListed", "echo \"$(printf %064d 0)  noioctl\" >> SHA256SUMS",
                   "ERROR! : Package file noioctl is missing.\n"},
        DamageCase{"MalformedLine", "echo 'bfa_boot_fw is fine' >> SHA256SUMS",
                   "ERROR! : Package manifest line APPENDED cannot be used.\n"},
        DamageCase{"ParentDirectory",
                   "sed -i \"1i $(sha256sum < reference.xml | cut -c1-64)  ../package/reference.xml\" "
                   "SHA256SUMS",
                   "ERROR! : Package manifest line 1 cannot be used.\n"},
        DamageCase{"AbsoluteName",
                   "sed -i \"3i $(sha256sum < /etc/passwd | cut -c1-64)  /etc/passwd\" SHA256SUMS",
                   "ERROR! : Package manifest line 3 cannot be used.\n"},
        DamageCase{"UnreadableManifest", "rm SHA256SUMS && mkdir SHA256SUMS",
                   "ERROR! : Package manifest SHA256SUMS cannot be read.\n"},
        // Another file's digest: the file is there, and the message says so.
        DamageCase{"DigestOfAnotherFile",
                   "sed -i \"s/^[0-9a-f]*  bfa_boot_fw$/$(sha256sum < reference.xml | cut -c1-64)"
                   "  bfa_boot_fw/\" SHA256SUMS",
                   "ERROR! : Package file bfa_boot_fw does not match its checksum.\n"},
        DamageCase{"LastLineWithoutLineEnd",
                   "printf '%s  bfa_boot_fw' \"$(printf %064d 0)\" >> SHA256SUMS",
                   "ERROR! : Package file bfa_boot_fw does not match its checksum.\n"},
        // sha256sum -c takes only a blank or '*' before the name.
        DamageCase{"NoMarkBeforeTheName",
                   "echo \"$(sha256sum < reference.xml | cut -c1-64) xreference.xml\" >> SHA256SUMS",
                   "ERROR! : Package manifest line APPENDED cannot be used.\n"},
        DamageCase{"EmptyManifest", ": > SHA256SUMS",
                   "ERROR! : Package manifest SHA256SUMS lists no files.\n"},
        DamageCase{"OnlyBlankLines", "printf '\\n\\r\\n\\n' > SHA256SUMS",
                   "ERROR! : Package manifest SHA256SUMS lists no files.\n"},
        // 64 + 2 + 4031 bytes: one more than a usable line may have.
        DamageCase{"LineTooLong",
                   "echo \"$(printf %064d 0)  $(head -c 4031 /dev/zero | tr '\\0' x)\" >> SHA256SUMS",
                   "ERROR! : Package manifest line APPENDED cannot be used.\n"},
        DamageCase{"EscapeAndCarriageReturnInAName",
                   "printf '%s  \\033[2J\\rgone\\n' \"$(printf %064d 0)\" >> SHA256SUMS",
                   "ERROR! : Package file \\x1b[2J\\x0dgone is missing.\n"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(PackageScriptTest, RefusesNamesAManifestCannotHold) {
  MadePackage payload(FCHBA_BINARY_DIR "/fchba-update", {"brocade"});
  ASSERT_TRUE(payload.made());
  ASSERT_EQ(0, Shell("touch '" + payload.dir() + "/back\\slash'"));
  std::string target = payload.dir() + "-again";

  EXPECT_NE(0, Shell("bash " FCHBA_SOURCE_DIR "/scripts/make-package.sh " FCHBA_BINARY_DIR
                                  "/fchba-update " + target + " " + payload.dir() + " 2>/dev/null"));
  EXPECT_NE(0, Shell("test -e " + target));
}

}  // namespace

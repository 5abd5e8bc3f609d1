/*
 * Gathers a host's state into one HostCapture. HBA libraries and the Emulex kit run in children,
 * which hand their results back as files in the work directory; the parent parses these
 * afterwards. Library records must come first, because CaptureSysfs finds the PCI directories to
 * read in the output of the commands they hold. A child that does not finish clears `complete`,
 * and the capture goes on with the next step.
 */
#include "capture/host_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <glob.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "capture/call_recorder.h"
#include "capture/child_run.h"
#include "capture/record_lines.h"
#include "components/brocade/kernel_release.h"
#include "components/emulex/emulex_component.h"
#include "hba/base_discovery.h"
#include "hba/hba_library.h"
#include "model/records.h"
#include "os/run_command.h"
#include "text/text.h"

const char kCaptureVersion[] = "fchba-capture 1";

namespace {

// Every byte of a file, or false when it cannot be opened.
bool ReadFileBytes(const std::string& path, std::string* bytes) {
  int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  bytes->clear();
  char piece[4096];
  ssize_t count;
  while ((count = read(file, piece, sizeof(piece))) > 0) bytes->append(piece, count);
  close(file);
  // read gives 0 at the end of the file and -1 on an error, so a file that fails midway counts as
  // unread although `bytes` already holds its start.
  return count == 0;
}

CapturedFile CaptureFile(const std::string& path) {
  CapturedFile file;
  file.path = path;
  file.present = ReadFileBytes(path, &file.content);
  // Drops what a read that failed midway left behind: a file that is not present has no content.
  if (!file.present) file.content.clear();
  return file;
}

std::string UtcNow() {
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char text[32];
  strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string HostName() {
  char name[256] = {};
  // The last byte is held back from the call and stays zero, since a name that was cut short need
  // not come back terminated.
  if (gethostname(name, sizeof(name) - 1) != 0) return std::string();
  return BoundedText(name, sizeof(name));
}

// ---- the steps run in children

struct LibraryStep {
  std::string recordsPath;
  // kNoLibrarySlot asks only for the list of library lines; another value picks the one library to
  // run discovery on.
  uint32_t slot;
};

void CaptureLibraryLine(void* context) {
  const LibraryStep* step = static_cast<const LibraryStep*>(context);
  FILE* records = fopen(step->recordsPath.c_str(), "we");
  if (!records) return;
  // Recording starts before the first HBA call, so that the load itself is among the records.
  StartRecording(records, step->slot);
  if (step->slot == kNoLibrarySlot) {
    HbaLoadLibraries();
  } else {
    // The run's own discovery, as far as it reads this library.
    std::vector<AdapterRecord> adapters;
    // The list is thrown away: what counts is the records written while it is filled.
    FillAdapterList(&adapters);
  }
  // Recording ends before the file is closed, so that no later call is recorded to a closed
  // stream.
  StopRecording();
  fclose(records);
}

struct KitStep {
  std::string copyDirectory;
  std::string listingPath;
};

// The kit functions use paths relative to the working directory, so chdir comes first; being in a
// child, it leaves the parent's directory alone. On an early return the parent finds no listing
// file.
void ListKit(void* context) {
  const KitStep* step = static_cast<const KitStep*>(context);
  if (chdir(step->copyDirectory.c_str()) != 0) return;
  EmulexComp::UnpackKit();
  std::string listing = EmulexComp::ReadKitListing();
  FILE* out = fopen(step->listingPath.c_str(), "we");
  if (!out) return;
  fwrite(listing.data(), 1, listing.size(), out);
  fclose(out);
}

std::string ReadRecords(const std::string& path) {
  std::string records;
  ReadFileBytes(path, &records);
  return records;
}

// One child lists the lines, then each library gets a child and a records file of its own, so a
// crash costs only the rest of that library's records.
void CaptureLibraries(const CaptureOptions& options, const std::string& work,
                      HostCapture* capture) {
  LibraryStep listing = {work + "/lines.records", kNoLibrarySlot};
  RunInChild(&CaptureLibraryLine, &listing, options.timeLimitSeconds);
  capture->libraries = ReadLibraryLines(ReadRecords(listing.recordsPath));
  for (CapturedLibrary& library : capture->libraries) {
    LibraryStep step = {work + "/library-" + std::to_string(library.slot) + ".records",
                        library.slot};
    ChildResult result = RunInChild(&CaptureLibraryLine, &step, options.timeLimitSeconds);
    // Records are read however the child ended, to keep the lines written before a crash. This has
    // to precede the checks below: it sets the outcome from the load record, which a crash or
    // time-out then overrides.
    ReadLibraryRecords(ReadRecords(step.recordsPath), &library, capture);
    if (result.end == ChildEnd::kCrashed) {
      library.outcome = LibraryOutcome::kCrashed;
      library.signal = result.signal;
    } else if (result.end != ChildEnd::kFinished) {
      // An end that is neither finished nor crashed is counted as hung.
      library.outcome = LibraryOutcome::kHung;
    }
    if (result.end != ChildEnd::kFinished) capture->complete = false;
  }
}

// The PCI device directories the lookups' searches listed, and the four
// entries of each that the lookup reads.
void CaptureSysfs(HostCapture* capture) {
  std::set<std::string> seen;
  for (const CapturedCommand& command : capture->commands) {
    if (command.command.compare(0, 5, "find ") != 0) continue;
    for (const std::string& line : SplitLines(command.output)) {
      std::string::size_type slash = line.rfind('/');
      if (slash == std::string::npos) continue;
      // A found line "/sys/bus/pci/devices/0000:05:00.0/class" gives the directory
      // "/sys/bus/pci/devices/0000:05:00.0", whose "vendor" and three other entries are then read.
      std::string dir = line.substr(0, slash);
      for (const char* entry : {"subsystem_vendor", "subsystem_device", "vendor", "device"}) {
        std::string path = dir + "/" + entry;
        // Several searches may list the same device; its entries are captured once.
        if (!seen.insert(path).second) continue;
        capture->sysfs.push_back(CaptureFile(path));
      }
    }
  }
}

bool HasKitArchive(const std::string& directory) {
  glob_t found;
  std::string pattern = directory + "/elxflashStandalone*.zip";
  bool any = glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
}

void CapturePackage(const CaptureOptions& options, const std::string& work,
                    HostCapture* capture) {
  CapturedPackage& package = capture->package;
  package.given = true;
  package.directory = options.packageDirectory;
  if (!HasKitArchive(options.packageDirectory)) {
    package.kitProblem = "no Emulex kit archive in the package";
    return;
  }
  // The kit is unpacked in a private copy: the package itself stays as it is.
  KitStep step = {work + "/package", work + "/kit-listing"};
  // The trailing "/." copies the contents, hidden files included, into the directory made below
  // instead of creating a subdirectory in it.
  std::string copy = "cp -R -- " + ShellQuote(options.packageDirectory + "/.") + " " +
                     ShellQuote(step.copyDirectory) + " 2>/dev/null";
  if (mkdir(step.copyDirectory.c_str(), 0700) != 0 || system(copy.c_str()) != 0) {
    package.kitProblem = "the package could not be copied";
    return;
  }
  ChildResult result = RunInChild(&ListKit, &step, options.timeLimitSeconds);
  // Only this failure marks the capture partial. A package without a kit archive, or one that
  // could not be copied, just gets its kitProblem text.
  if (result.end != ChildEnd::kFinished) {
    package.kitProblem = result.end == ChildEnd::kHung ? "the kit's listing hung"
                                                       : "the kit's listing crashed";
    package.kitFailed = true;
    capture->complete = false;
    return;
  }
  package.kitListed = ReadFileBytes(step.listingPath, &package.kitListing);
  if (!package.kitListed) package.kitProblem = "the kit gave no listing";
}

}  // namespace

HostCapture CaptureHost(const CaptureOptions& options, const std::string& workDirectory) {
  HostCapture capture;
  capture.captureVersion = kCaptureVersion;
  capture.capturedAt = UtcNow();
  capture.hostName = HostName();
  capture.hasKernelRelease = BrocadeComp::ReadKernelRelease(&capture.kernelRelease);
  capture.hbaConf = CaptureFile(kHbaConfigPath);
  CaptureLibraries(options, workDirectory, &capture);
  CaptureSysfs(&capture);
  if (!options.packageDirectory.empty()) CapturePackage(options, workDirectory, &capture);
  return capture;
}

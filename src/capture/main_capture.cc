// fchba-capture: records what the component's discovery reads of this host
// into one file, which the simulated host replays (sim/host/README.md).
// Changes nothing on the host: no flash, no lock, no write but the output
// file and a private temporary directory it removes again.
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture/anonymise.h"
#include "capture/capture_json.h"
#include "capture/host_capture.h"

namespace {

// kPartial still comes with a written output file; kUnusable means that there was no private
// directory or that the output could not be written.
enum ExitStatus { kCaptured = 0, kUnusable = 1, kUsage = 2, kPartial = 3 };

void PrintUsage(FILE* to) {
  fputs("usage: fchba-capture [--package DIR] [--anonymise] [--time-limit SECONDS] --output FILE\n",
        to);
}

// The whole text must be a number above 0 and at most 86400, one day: "60s" is refused because
// strtod stops at the "s". `seconds` may be changed even on refusal, after which main exits with
// the usage text.
bool ParseSeconds(const char* text, double* seconds) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  *seconds = strtod(text, &end);
  return *end == '\0' && *seconds > 0 && *seconds <= 86400;
}

// Returns 0 even when remove fails, so that nftw goes on to the remaining entries.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

bool WriteOutput(const std::string& path, const std::string& text) {
  FILE* file = fopen(path.c_str(), "we");
  if (!file) return false;
  bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose writes out what is still buffered, so a full disk may show only here. It stands first
  // so that the file is closed after a short write too.
  return fclose(file) == 0 && written;
}

void ReportPartial(const HostCapture& capture) {
  for (const CapturedLibrary& library : capture.libraries) {
    if (library.outcome == LibraryOutcome::kCrashed)
      fprintf(stderr, "fchba-capture: library %s crashed (signal %d); the rest was captured\n",
              library.path.c_str(), library.signal);
    if (library.outcome == LibraryOutcome::kHung)
      fprintf(stderr, "fchba-capture: library %s did not answer in time; the rest was captured\n",
              library.path.c_str());
  }
  if (capture.package.kitFailed)
    fprintf(stderr, "fchba-capture: package: %s\n", capture.package.kitProblem.c_str());
  fputs("fchba-capture: the capture is partial\n", stderr);
}

}  // namespace

int main(int argc, char** argv) {
  CaptureOptions options;
  std::string output;
  bool anonymise = false;
  for (int i = 1; i < argc; ++i) {
    // Null for the last argument: an option that lacks its value falls through to the usage error.
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (strcmp(argv[i], "--output") == 0 && next) {
      output = argv[++i];
    } else if (strcmp(argv[i], "--package") == 0 && next) {
      options.packageDirectory = argv[++i];
    } else if (strcmp(argv[i], "--anonymise") == 0) {
      anonymise = true;
    } else if (strcmp(argv[i], "--time-limit") == 0 && ParseSeconds(next, &options.timeLimitSeconds)) {
      ++i;
    } else if (strcmp(argv[i], "--help") == 0) {
      PrintUsage(stdout);
      return kCaptured;
    } else {
      PrintUsage(stderr);
      return kUsage;
    }
  }
  if (output.empty()) {
    PrintUsage(stderr);
    return kUsage;
  }

  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fchba-capture.XXXXXX";
  // mkdtemp replaces the X's in place, so from here on `pattern` is the directory's real name.
  if (mkdtemp(&pattern[0]) == nullptr) {
    fprintf(stderr, "fchba-capture: cannot make a private directory in %s\n",
            tmp && *tmp ? tmp : "/tmp");
    return kUnusable;
  }
  HostCapture capture = CaptureHost(options, pattern);
  // FTW_DEPTH visits a directory after its contents, when remove can delete it; FTW_PHYS keeps the
  // walk from following links out of the tree. The capture is in memory by now and needs no work
  // file.
  nftw(pattern.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  // Comes before both the output and ReportPartial, which therefore use the same changed capture.
  if (anonymise) Anonymise(&capture);

  if (!WriteOutput(output, CaptureJson(capture))) {
    fprintf(stderr, "fchba-capture: cannot write %s\n", output.c_str());
    return kUnusable;
  }
  if (capture.complete) return kCaptured;
  ReportPartial(capture);
  return kPartial;
}

// What the capture command records of a host: plain values, every text
// that came from the host held as bytes.
#ifndef FCHBA_CAPTURE_CAPTURE_RECORD_H_
#define FCHBA_CAPTURE_CAPTURE_RECORD_H_

#include <cstdint>
#include <string>
#include <vector>

// One call into a vendor library: its numeric arguments (index, handle,
// port), its name argument when it takes one, what it returned and the
// bytes it left in its output buffer (trailing NULs dropped where the
// caller cleared the buffer).
struct CapturedCall {
  std::string function;
  std::vector<uint32_t> arguments;
  bool hasName = false;
  std::string name;
  int64_t status = 0;
  std::string out;
};

// How far a library line of /etc/hba.conf came, as the loader saw it, or
// what ended the child that captured it.
enum class LibraryOutcome {
  kNotOpened,
  kNoRegisterSymbol,
  kRegistered,
  kCrashed,
  kHung,
};

struct CapturedLibrary {
  uint32_t slot = 0;
  std::string name;
  std::string path;
  LibraryOutcome outcome = LibraryOutcome::kNotOpened;
  int64_t registerStatus = 0;
  int signal = 0;  // for kCrashed
  std::vector<std::string> missingHandlers;
  std::vector<CapturedCall> calls;
};

// A vendor extension library, opened on its own or an HBA API library
// asked for its extension entry points.
struct CapturedExtension {
  std::string path;
  bool opened = false;
  std::vector<std::string> missingSymbols;
  std::vector<CapturedCall> calls;
};

struct CapturedCommand {
  std::string command;
  std::string output;
};

// A file the discovery reads, e.g. a sysfs entry; `present` false when
// it did not exist.
struct CapturedFile {
  std::string path;
  bool present = false;
  std::string content;
};

// The Emulex kit's listing read from a private copy of a package.
struct CapturedPackage {
  bool given = false;
  std::string directory;
  bool kitListed = false;
  std::string kitListing;
  std::string kitProblem;  // why there is no listing
  bool kitFailed = false;  // the listing crashed or hung: the capture is partial
};

struct HostCapture {
  std::string captureVersion;
  std::string capturedAt;  // UTC, ISO 8601
  std::string hostName;
  bool anonymised = false;
  bool complete = true;
  bool hasKernelRelease = false;
  std::string kernelRelease;
  CapturedFile hbaConf;
  std::vector<CapturedLibrary> libraries;
  std::vector<CapturedExtension> extensions;
  std::vector<CapturedCommand> commands;
  std::vector<CapturedFile> sysfs;
  CapturedPackage package;
};

// The name of an outcome as the capture file writes it.
const char* LibraryOutcomeName(LibraryOutcome outcome);

#endif  // FCHBA_CAPTURE_CAPTURE_RECORD_H_

// The capture of a host: what the component's discovery reads, read
// through the project's own discovery code, each HBA API library line in a
// child process of its own. Changes nothing on the host but the private
// work directory it is given.
#ifndef FCHBA_CAPTURE_HOST_CAPTURE_H_
#define FCHBA_CAPTURE_HOST_CAPTURE_H_

#include <string>

#include "capture/capture_record.h"

extern const char kCaptureVersion[];

struct CaptureOptions {
  // A package directory whose own discovery is captured too; empty for none.
  std::string packageDirectory;
  // For each child: a library that takes longer counts as hung.
  double timeLimitSeconds = 60;
};

// `workDirectory` is an empty private directory the caller removes.
HostCapture CaptureHost(const CaptureOptions& options, const std::string& workDirectory);

#endif  // FCHBA_CAPTURE_HOST_CAPTURE_H_

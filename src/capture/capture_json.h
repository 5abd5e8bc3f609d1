// The capture file: JSON, schema version kCaptureSchemaVersion, described
// in docs/capture-format.md. Every text the host gave is written as
// hexadecimal bytes in a member whose name ends in "_hex".
#ifndef FCHBA_CAPTURE_CAPTURE_JSON_H_
#define FCHBA_CAPTURE_CAPTURE_JSON_H_

#include <string>

#include "capture/capture_record.h"

enum { kCaptureSchemaVersion = 1 };

std::string CaptureJson(const HostCapture& capture);

#endif  // FCHBA_CAPTURE_CAPTURE_JSON_H_

// Reads the record lines a capture child wrote (call_recorder.h) into the
// capture: the library of that child, the extensions it used and the
// commands it ran.
#ifndef FCHBA_CAPTURE_RECORD_LINES_H_
#define FCHBA_CAPTURE_RECORD_LINES_H_

#include <string>
#include <vector>

#include "capture/capture_record.h"

// The library lines of /etc/hba.conf from the records of a child that
// loaded nothing.
std::vector<CapturedLibrary> ReadLibraryLines(const std::string& records);

// Adds what the records say to `library` (outcome, missing handlers,
// calls; only the first load counts) and to `capture` (extensions by
// path, commands). A line that cannot be read is passed over: a crash may
// have cut the last one.
void ReadLibraryRecords(const std::string& records, CapturedLibrary* library,
                        HostCapture* capture);

#endif  // FCHBA_CAPTURE_RECORD_LINES_H_

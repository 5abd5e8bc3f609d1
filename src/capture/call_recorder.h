// Records, in a child of the capture command, what the project's own
// discovery reads of one HBA API library line: the loader's outcome, every
// call through the library's entry point table and through the vendor
// extension, and the commands run. Each record is one line written at
// once, so that what came before a crash or a hang is kept.
//
// Record lines: fields separated by tabs, bytes as hexadecimal ("-" for
// none). The parent reads them with ReadLibraryLines and
// ReadLibraryRecords (record_lines.h).
//   line <slot> <name> <path>   (each library line, when nothing is loaded)
//   load <slot> <stage> <register status> <missing handlers, comma-separated>
//   call <function> <arguments, comma-separated> <name> <status> <out>
//   ext-open <path> <0|1>
//   ext-symbol <path> <symbol> <0|1>
//   ext-call <path> <function> <arguments> <name> <status> <out>
//   command <command> <output>
#ifndef FCHBA_CAPTURE_CALL_RECORDER_H_
#define FCHBA_CAPTURE_CALL_RECORDER_H_

#include <cstdint>
#include <cstdio>

// Starts recording into `records` (kept open by the caller): only the
// library line of slot `slot` of /etc/hba.conf is loaded; none when `slot`
// is kNoLibrarySlot, which lists the lines and loads nothing.
enum : uint32_t { kNoLibrarySlot = 0xFFFFFFFFu };
void StartRecording(FILE* records, uint32_t slot);
// Ends it: hooks removed.
void StopRecording();

#endif  // FCHBA_CAPTURE_CALL_RECORDER_H_

// Writes the self-discovery document that the host update manager reads.
#ifndef FCHBA_MODEL_DISCOVERY_WRITER_H_
#define FCHBA_MODEL_DISCOVERY_WRITER_H_

#include <string>

#include "model/records.h"

// Saves `info` as the document at `path`: written whole to a new file
// beside it, then renamed over it, so that a reader never sees half a
// document and nothing is written through a link found at `path` (the
// link itself is replaced). False when the document could not be built
// or saved; `path` is then as it was.
bool WriteDiscoveryDocument(const DiscoveryInfo& info, const std::string& path);

// False when `path` names something a document must not replace: a FIFO,
// a device, a socket or a directory (a missing entry, a regular file or a
// link may be replaced).
bool IsDocumentTarget(const std::string& path);

#endif  // FCHBA_MODEL_DISCOVERY_WRITER_H_

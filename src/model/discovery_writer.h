// Writes the self-discovery document that the host update manager reads.
#ifndef FCHBA_MODEL_DISCOVERY_WRITER_H_
#define FCHBA_MODEL_DISCOVERY_WRITER_H_

#include <string>

#include "model/records.h"

// Saves `info` as the document at `path`, replacing an existing file.
// False when the document could not be built or saved.
bool WriteDiscoveryDocument(const DiscoveryInfo& info, const std::string& path);

#endif  // FCHBA_MODEL_DISCOVERY_WRITER_H_

#include "model/base_cmp.h"

// Placeholder until discovery through the HBA API exists.
bool CBaseCmp::DiscoverDevices() {
  log << "WARNING! : No supported adapters found.\n";
  return false;
}

#include "model/base_cmp.h"

// Placeholder until the document writer exists.
bool CBaseCmp::WriteDiscoveryXml() { return true; }

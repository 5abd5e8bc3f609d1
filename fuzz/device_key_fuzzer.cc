// BuildDeviceKey on arbitrary record bytes, NUL-terminated or not.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/base_cmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CBaseCmp* component = new CBaseCmp("/tmp/fchba_fuzz_log/Component.log");
  AdapterRecord record;
  memcpy(&record, data, size < sizeof(record) ? size : sizeof(record));
  component->adapters.assign(1, record);
  std::wstring key = component->BuildDeviceKey(0);
  // Two identity fields of at most 256 bytes and one dot per group.
  if (key.size() > 512 + 128) abort();
  for (size_t at = 4; at < key.size(); at += 5) {
    if (key[at] != L'.') abort();
  }
  return 0;
}

// One arbitrary line of the kit's adapter listing: either it is refused and
// nothing is filled, or the fields, the key and the active texts keep their
// shape.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/emulex/listing_line.h"

namespace {

bool IsWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// One to four word characters, padded on the left with "0" to four.
bool IsPaddedId(const std::string& id) {
  if (id.size() != 4) return false;
  for (char c : id) {
    if (!IsWordCharacter(c)) return false;
  }
  return true;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The active text is the listed one, less at most a two-character prefix.
bool IsActiveText(const std::string& active, const std::string& listed) {
  return EndsWith(listed, active) && active.size() + 2 >= listed.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace EmulexComp;
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::string untouched = "untouched";
  ListedAdapter listed{untouched, untouched, untouched, untouched,
                       untouched, untouched, untouched};
  if (!ParseListingLine(line, &listed)) {
    if (listed.adapter != untouched || listed.firmware != untouched ||
        listed.bootCode != untouched || listed.deviceId != untouched)
      abort();
    return 0;
  }

  if (line.compare(0, 4, "HBA=") != 0) abort();
  if (listed.adapter.empty() || listed.firmware.empty() || listed.bootCode.empty()) abort();
  for (char c : listed.bootCode) {
    if (!IsWordCharacter(c) && c != '.') abort();
  }
  if (!IsPaddedId(listed.deviceId) || !IsPaddedId(listed.vendorId) ||
      !IsPaddedId(listed.subsystemId) || !IsPaddedId(listed.subsystemVendorId))
    abort();

  std::string key = ListedDeviceKey(listed);
  if (key != listed.vendorId + "." + listed.deviceId + "." + listed.subsystemVendorId + "." +
                 listed.subsystemId)
    abort();

  std::string firmware = ActiveFirmwareText(listed);
  std::string bootCode = ActiveBootCodeText(listed);
  if (!IsActiveText(firmware, listed.firmware) || !IsActiveText(bootCode, listed.bootCode))
    abort();
  // Converged adapters report their versions without a prefix.
  if (listed.adapter.find("OCe") != std::string::npos &&
      (firmware != listed.firmware || bootCode != listed.bootCode))
    abort();
  return 0;
}

#include "components/emulex/listing_line.h"

#include <vector>

#include "components/emulex/listing_pattern.h"
#include "text/regex.h"

namespace EmulexComp {

namespace {

std::string PadId(const std::string& id) {
  return id.size() < 4 ? std::string(4 - id.size(), '0') + id : id;
}

// A text too short to carry the prefix leaves no version: the item is then
// judged against an empty active version instead of ending the run.
std::string WithoutPrefix(const std::string& text) {
  return text.size() > 2 ? text.substr(2) : std::string();
}

bool IsConvergedAdapter(const ListedAdapter& listed) {
  return listed.adapter.find("OCe") != std::string::npos;
}

bool IsLPe1600(const ListedAdapter& listed) {
  return listed.adapter.find("LPe1600") != std::string::npos;
}

}  // namespace

bool ParseListingLine(const std::string& line, ListedAdapter* listed) {
  static const NarrowPattern pattern(ListingLinePattern(), true);
  std::vector<std::string> groups;
  // An engine error (a line far beyond the listing's size) reads as a line
  // of another form, like a line that does not match.
  if (pattern.Match(line, &groups) != MatchResult::kMatched || groups.size() < 8) return false;
  listed->adapter = groups[1];
  listed->deviceId = PadId(groups[2]);
  listed->vendorId = PadId(groups[3]);
  listed->subsystemId = PadId(groups[4]);
  listed->subsystemVendorId = PadId(groups[5]);
  listed->firmware = groups[6];
  listed->bootCode = groups[7];
  return true;
}

std::string ListedDeviceKey(const ListedAdapter& listed) {
  return listed.vendorId + "." + listed.deviceId + "." + listed.subsystemVendorId + "." +
         listed.subsystemId;
}

std::string ActiveFirmwareText(const ListedAdapter& listed) {
  if (IsConvergedAdapter(listed) || IsLPe1600(listed)) return listed.firmware;
  return WithoutPrefix(listed.firmware);
}

std::string ActiveBootCodeText(const ListedAdapter& listed) {
  if (IsConvergedAdapter(listed)) return listed.bootCode;
  return WithoutPrefix(listed.bootCode);
}

}  // namespace EmulexComp

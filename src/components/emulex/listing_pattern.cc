#include "components/emulex/listing_pattern.h"

namespace EmulexComp {

namespace {

// The line's form, matched in dot-all mode, is
//   HBA=(.+),.*PCI ID=(\w{1,4}),.*VID=(\w{1,4}),.*SSID=(\w{1,4}),
//   .*SVID=(\w{1,4}),.*Firmware=(.+),.*Boot Code=([\w\.]+).*
// (one line). Written so, a backtracking engine tries every combination of
// field positions after the last feasible one before it takes that one, a
// number that grows with the line length to the power of the field count;
// a 1.5 KB line runs past any sensible step limit. So each field is followed
// by a look-ahead that tests whether the fields after it can still follow.
// The look-ahead fails exactly where the rest would fail, so it changes no
// answer and no group, and the engine never enters a branch that cannot
// succeed.
//
// The look-ahead takes each later field at its first occurrence, committed,
// which is linear in the line: two occurrences of one field never overlap,
// so the first leaves the most room to the fields after it, and when any
// chain of occurrences fits, the chain of first ones fits.

// Up to and including the first `literal` followed by `value`, committed.
// The lazy scan makes one engine step per character, so the engine's step
// limit bounds the time spent scanning.
std::string FirstOccurrence(const std::string& literal, const std::string& value) {
  return "(?>.*?" + literal + value + ")";
}

// One character, then up to and including the next comma, committed.
const char kThroughNextComma[] = "(?>.+?,)";

// The fields from index `first` on, each at its first occurrence, without
// groups: whether they can still follow.
std::string FieldsFollow(size_t first) {
  const std::string kId = R"(\w{1,4},)";
  const std::string fields[] = {
      FirstOccurrence("PCI ID=", kId),
      FirstOccurrence("VID=", kId),
      FirstOccurrence("SSID=", kId),
      FirstOccurrence("SVID=", kId),
      // The first comma after the first "Firmware=" ends it soonest.
      FirstOccurrence("Firmware=", "") + kThroughNextComma,
      FirstOccurrence("Boot Code=", R"([\w\.])"),
  };
  std::string lookahead = "(?=";
  for (size_t i = first; i < sizeof(fields) / sizeof(fields[0]); ++i) lookahead += fields[i];
  return lookahead + ")";
}

}  // namespace

std::string ListingLinePattern() {
  return "HBA=(.+)," + FieldsFollow(0) +
         R"(.*PCI ID=(\w{1,4}),)" + FieldsFollow(1) +
         R"(.*VID=(\w{1,4}),)" + FieldsFollow(2) +
         R"(.*SSID=(\w{1,4}),)" + FieldsFollow(3) +
         R"(.*SVID=(\w{1,4}),)" + FieldsFollow(4) +
         // Before trying its commas from the last one back, a firmware
         // field checks that the boot code can follow its first comma.
         std::string(".*Firmware=(?=") + kThroughNextComma + FieldsFollow(5) + ")" +
         "(.+)," + FieldsFollow(5) +
         R"(.*Boot Code=([\w\.]+).*)";
}

}  // namespace EmulexComp

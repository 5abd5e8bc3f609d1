/*
 * Builds long subject strings for four patterns, each paired with the answer and groups it must
 * give, and runs one pattern over one string. Strings come from a fixed head, a filler repeated up
 * to the requested size and sometimes a tail, so the expected groups can be written by hand.
 * Matching compiles the pattern on each call, picks the narrow or wide engine by pattern, and
 * hands groups back as narrow strings, so callers compare them in one form.
 */
#include "worst_texts.h"

#include "components/brocade/brocade_component.h"
#include "components/brocade/kernel_release.h"
#include "components/emulex/listing_pattern.h"
#include "text/version.h"

namespace {

// `head`, then `filler` repeated and cut, then `tail`: `size` bytes.
std::string Filled(const std::string& head, const std::string& filler, const std::string& tail,
                   size_t size) {
  // The size must be at least the tail's length, or the subtraction below wraps. A head that is
  // too long gets cut, which would spoil the expected groups.
  std::string text = head;
  while (text.size() + tail.size() < size) text += filler;
  // A multi-byte filler can overshoot and is cut mid-copy; the tail always stays whole. With size
  // 8192 and tail ".1.1", 8188 bytes precede it.
  text.resize(size - tail.size());
  return text + tail;
}

const char kRealFields[] =
    "PCI ID=e200, VID=10df, SSID=e20c, SVID=10df, Firmware=11.2.156.27, "
    "Boot Code=UB11.2a7, Status=OK";
const char kOneOfEach[] =
    "HBA=x, PCI ID=1, VID=1, SSID=1, SVID=1, Firmware=1, Boot Code=1";
// Ends in a separator so that copies join into a well-formed list; the 45 bytes hold no boot code.
const char kFieldRun[] = "PCI ID=0, VID=0, SSID=0, SVID=0, Firmware=0, ";

// In the order the fields stand in the line, adapter first; the status is not captured.
std::vector<std::string> RealGroups() {
  return {"LPe16002-M6", "e200", "10df", "e20c", "10df", "11.2.156.27", "UB11.2a7"};
}

void AddListingTexts(size_t size, std::vector<WorstText>* texts) {
  const SystemPattern p = SystemPattern::kListingLine;
  // 113 bytes long, so even the smallest size of 256 leaves 143 bytes for filler.
  std::string adapter = std::string("HBA=LPe16002-M6, ") + kRealFields;
  // Every comma after the fields is tried as the end of the adapter text.
  texts->push_back({p, "commas after the fields", Filled(adapter, ",", "", size), true,
                    RealGroups()});
  // ... and then again as the end of the firmware text.
  texts->push_back({p, "commas after firmware and boot code", Filled(kOneOfEach, ",", "", size),
                    true, {"x", "1", "1", "1", "1", "1", "1"}});
  // Whole runs of fields that lack only the boot code.
  texts->push_back({p, "field runs after the fields",
                    Filled(adapter + ", ", kFieldRun, "", size), true, RealGroups()});
  texts->push_back({p, "field runs without boot code", Filled("HBA=x, ", kFieldRun, "", size),
                    false, {}});
  texts->push_back({p, "commas only", Filled("HBA=", ",", "", size), false, {}});
  texts->push_back({p, "firmware without a comma",
                    Filled("HBA=x, PCI ID=1, VID=1, SSID=1, SVID=1, ", "Firmware=", "", size),
                    false, {}});
  texts->push_back({p, "boot code without a value",
                    Filled("HBA=x, PCI ID=1, VID=1, SSID=1, SVID=1, Firmware=1, ", "Boot Code=,",
                           "", size),
                    false, {}});
}

void AddVersionTexts(size_t size, std::vector<WorstText>* texts) {
  // Each start in a run of digits reads the run to its end, then fails.
  texts->push_back({SystemPattern::kRomVersion, "digits only", Filled("", "1", "", size), false,
                    {}});
  texts->push_back({SystemPattern::kRomVersion, "digits then two numbers",
                    Filled("", "1", ".1.1", size), false, {}});
  // The added digits extend the last number, so group 1 is the entire text.
  std::string version = Filled("1.2.3.4", "1", "", size);
  texts->push_back({SystemPattern::kRomVersion, "version then digits", version, true, {version}});
  texts->push_back({SystemPattern::kKernelRelease, "digits only", Filled("", "1", "", size),
                    false, {}});
  texts->push_back({SystemPattern::kKernelRelease, "release then text",
                    Filled("2.6.32", "-", "", size), true, {"2.6.32"}});
  // The expected groups are empty, which makes the benchmark skip comparing them.
  texts->push_back({SystemPattern::kNumericField, "digits", Filled("", "1", "", size), true, {}});
  texts->push_back({SystemPattern::kNumericField, "digits then a letter",
                    Filled("", "1", "a", size), false, {}});
}

std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Keeps the low byte of each character, which is lossless for the ASCII texts used here.
std::string Narrowed(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow += static_cast<char>(c);
  return narrow;
}

}  // namespace

const char* SystemPatternName(SystemPattern pattern) {
  switch (pattern) {
    case SystemPattern::kListingLine:
      return "Emulex listing line";
    case SystemPattern::kRomVersion:
      return "Brocade option ROM version";
    case SystemPattern::kKernelRelease:
      return "kernel release";
    case SystemPattern::kNumericField:
      return "numeric version field";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

std::vector<WorstText> WorstTexts(size_t size) {
  std::vector<WorstText> texts;
  AddListingTexts(size, &texts);
  AddVersionTexts(size, &texts);
  return texts;
}

MatchResult MatchSystemPattern(SystemPattern pattern, const std::string& text,
                               RegexEngine engine, const MatchLimits& limits,
                               std::vector<std::string>* groups) {
  if (pattern == SystemPattern::kListingLine) {
    NarrowPattern compiled(EmulexComp::ListingLinePattern(), true, engine, limits);
    std::vector<std::string> all;
    MatchResult result = compiled.Match(text, &all);
    // Entry 0 is the whole match and is dropped. Without a match, the caller's groups keep their
    // old contents.
    if (result == MatchResult::kMatched) groups->assign(all.begin() + 1, all.end());
    return result;
  }
  const wchar_t* source = kNumericFieldPattern;
  if (pattern == SystemPattern::kRomVersion) source = BrocadeComp::kRomVersionPattern;
  if (pattern == SystemPattern::kKernelRelease) source = BrocadeComp::kKernelReleasePattern;
  // The flag is dot-all, which the numeric field pattern goes without.
  WidePattern compiled(source, pattern != SystemPattern::kNumericField, engine, limits);
  std::vector<std::wstring> all;
  MatchResult result = compiled.Match(Widened(text), &all);
  if (result == MatchResult::kMatched) {
    groups->clear();
    for (size_t i = 1; i < all.size(); ++i) groups->push_back(Narrowed(all[i]));
  }
  return result;
}

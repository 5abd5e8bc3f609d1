#include "components/emulex/listing_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "components/emulex/emulex_component.h"
#include "components/emulex/listing_pattern.h"
#include "text/regex.h"

namespace EmulexComp {
namespace {

TEST(EmulexListingTest, ParsesLinesIntoKeyAndActiveTexts) {
  struct Case {
    const char* line;
    bool matches = false;
    const char* adapter = "";
    const char* key = "";
    const char* firmware = "";
    const char* bootCode = "";
  } cases[] = {
      // Converged adapters report both texts without a prefix.
      {"HBA=OCe14102-UM, PCI ID=0720, VID=10df, SSID=e80b, SVID=10df, "
       "Firmware=10.2.370.15, Boot Code=10.2.370.15, Status=OK",
       true, "OCe14102-UM", "10df.0720.10df.e80b", "10.2.370.15", "10.2.370.15"},
      // Ids keep their case; only the boot code carries a prefix.
      {"HBA=LPe16002-M6, PCI ID=E200, VID=10DF, SSID=E20C, SVID=10DF, "
       "Firmware=11.2.156.27, Boot Code=UB11.2a7",
       true, "LPe16002-M6", "10DF.E200.10DF.E20C", "11.2.156.27", "11.2a7"},
      {"HBA=LPe12002-M8, PCI ID=f100, VID=10df, SSID=f100, SVID=10df, "
       "Firmware=US2.02A4, Boot Code=UB5.12a0, Status=OK",
       true, "LPe12002-M8", "10df.f100.10df.f100", "2.02A4", "5.12a0"},
      // "OCe" rules over "LPe1600".
      {"HBA=LPe16000-OCe, PCI ID=e200, VID=10df, SSID=e20c, SVID=10df, "
       "Firmware=1.2, Boot Code=3.4",
       true, "LPe16000-OCe", "10df.e200.10df.e20c", "1.2", "3.4"},
      // Short ids are padded on the left.
      {"HBA=LPe11002, PCI ID=fe, VID=10df, SSID=7, SVID=df, Firmware=ZS2.82A4, Boot Code=UB2.82a4",
       true, "LPe11002", "10df.00fe.00df.0007", "2.82A4", "2.82a4"},
      // The greedy groups run to the last comma before the next field.
      {"HBA=LPe1250, rev 2, PCI ID=f015, VID=10df, SSID=f015, SVID=10df, "
       "Firmware=US2.01A12, sli-3, Boot Code=UB5.03a4",
       true, "LPe1250, rev 2", "10df.f015.10df.f015", "2.01A12, sli-3", "5.03a4"},
      // Texts too short for their prefix leave an empty version.
      {"HBA=LPe12002, PCI ID=f100, VID=10df, SSID=f100, SVID=10df, Firmware=3, Boot Code=U",
       true, "LPe12002", "10df.f100.10df.f100", "", ""},
      {"HBA=LPe16002, PCI ID=e200, VID=10df, SSID=e20c, SVID=10df, Firmware=1.0, Boot Code=UB",
       true, "LPe16002", "10df.e200.10df.e20c", "1.0", ""},
      // Lines the listing also holds, which are no adapters.
      {"HBA=LPe11002-M4, PCI ID=fd00, VID=10df, SSID=fd00, SVID=10df, Boot Code=UB2.82a4"},
      {"HBA=LPe12002, PCI ID=f1000, VID=10df, SSID=f100, SVID=10df, Firmware=1, Boot Code=2"},
      {"elxflash: 5 adapters listed"},
      {""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ListedAdapter listed;
    ASSERT_EQ(c.matches, ParseListingLine(c.line, &listed));
    if (!c.matches) continue;
    EXPECT_EQ(c.adapter, listed.adapter);
    EXPECT_EQ(c.key, ListedDeviceKey(listed));
    EXPECT_EQ(c.firmware, ActiveFirmwareText(listed));
    EXPECT_EQ(c.bootCode, ActiveBootCodeText(listed));
  }
}

// The line's form as a plain backtracking pattern, the reference for the
// pattern the parser uses: on every line both give the same answer and the
// same groups.
const char kPlainListingPattern[] =
    R"(HBA=(.+),.*PCI ID=(\w{1,4}),.*VID=(\w{1,4}),.*SSID=(\w{1,4}),.*SVID=(\w{1,4}),)"
    R"(.*Firmware=(.+),.*Boot Code=([\w\.]+).*)";

// Lines made of the listing's fields in order, each sometimes left out,
// with values and stray pieces (fields, commas, separators, line breaks)
// between them: matches, near misses and lines with several candidates
// for each field.
std::vector<std::string> GeneratedLines(size_t count) {
  const char* const fields[] = {"PCI ID=", "VID=", "SSID=", "SVID=", "Firmware=", "Boot Code="};
  // Mostly values an id field takes, some it does not.
  const char* const values[] = {"1", "10df", "_9", "e2", "0", "FFFF", "1", "e2000", "", "a.b"};
  const char* const strays[] = {",", ", ", "x", " ", "\n", "=", ".", "PCI ID", "Boot Code",
                                "S", "SVID=1,", "VID=", "Firmware=", "HBA=", "Boot Code=2"};
  std::mt19937 random(12);
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  auto strayRun = [&]() {
    std::string run;
    for (size_t i = pick(4); i > 0; --i) run += strays[pick(sizeof(strays) / sizeof(strays[0]))];
    return run;
  };
  std::vector<std::string> lines;
  for (size_t n = 0; n < count; ++n) {
    std::string line = strayRun();
    if (pick(10) != 0) line = "HBA=" + std::string(pick(2) ? "LPe1" : "") + strayRun() + ", ";
    for (const char* field : fields) {
      if (pick(16) != 0) {
        line += std::string(field) + values[pick(sizeof(values) / sizeof(values[0]))];
        if (pick(10) != 0) line += ",";
      }
      line += strayRun();
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(EmulexListingPatternTest, AnswersAsThePlainPattern) {
  NarrowPattern plain(kPlainListingPattern, true, RegexEngine::kInterpreter);
  NarrowPattern jit(ListingLinePattern(), true, RegexEngine::kJitWhenAvailable);
  NarrowPattern interpreter(ListingLinePattern(), true, RegexEngine::kInterpreter);
  ASSERT_TRUE(plain.valid());
  ASSERT_TRUE(jit.valid());
  ASSERT_TRUE(interpreter.valid());
  size_t matched = 0;
  for (const std::string& line : GeneratedLines(20000)) {
    SCOPED_TRACE(line);
    std::vector<std::string> expected;
    MatchResult reference = plain.Match(line, &expected);
    ASSERT_NE(MatchResult::kEngineError, reference);
    for (const NarrowPattern* pattern : {&jit, &interpreter}) {
      std::vector<std::string> groups;
      ASSERT_EQ(reference, pattern->Match(line, &groups));
      if (reference == MatchResult::kMatched) {
        EXPECT_EQ(expected, groups);
      }
    }
    if (reference == MatchResult::kMatched) ++matched;
  }
  // The comparison means something only when both answers occur often.
  EXPECT_GT(matched, 1000u);
  EXPECT_LT(matched, 19000u);
}

TEST(EmulexFlashOutcomeTest, MapsExitCodeRanges) {
  struct Case {
    int exitCode;
    int result;
    bool message;
  } cases[] = {
      {2, 7, false},   {6, 7, false},  {7, 7, false},    {10, 10, false}, {12, 7, true},
      {15, 7, true},   {17, 17, false}, {255, 255, false},
  };
  for (const Case& c : cases) {
    FlashOutcome outcome = MapFlashExitCode(c.exitCode);
    EXPECT_EQ(c.result, outcome.result) << c.exitCode;
    EXPECT_EQ(c.message, outcome.message != nullptr) << c.exitCode;
  }
}

}  // namespace
}  // namespace EmulexComp

// The costliest texts we know how to build for each pattern of the system,
// at a given size, with the answer each must give. The benchmark times them
// and measures the engine limits they need; the unit tests check that they
// get their true answer under the shipped limits.
#ifndef FCHBA_BENCH_REGEX_WORST_TEXTS_H_
#define FCHBA_BENCH_REGEX_WORST_TEXTS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "text/regex.h"

enum class SystemPattern {
  kListingLine,    // narrow, dot-all
  kRomVersion,     // wide, dot-all
  kKernelRelease,  // wide, dot-all
  kNumericField,   // wide
};

const char* SystemPatternName(SystemPattern pattern);

struct WorstText {
  SystemPattern pattern;
  std::string name;
  // ASCII; each byte becomes one character for the wide patterns.
  std::string text;
  bool matches;
  // Groups 1 and up when it matches.
  std::vector<std::string> groups;
};

// Every text is exactly `size` bytes long (size at least 256).
std::vector<WorstText> WorstTexts(size_t size);

// Compiles the pattern with the given engine and limits and matches the
// text; `groups` gets groups 1 and up on kMatched.
MatchResult MatchSystemPattern(SystemPattern pattern, const std::string& text,
                               RegexEngine engine, const MatchLimits& limits,
                               std::vector<std::string>* groups);

#endif  // FCHBA_BENCH_REGEX_WORST_TEXTS_H_

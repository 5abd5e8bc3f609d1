// Times every pattern of the system on the costliest texts we can build at
// one size, with PCRE2's JIT and with its interpreter, checks that each
// gets its true answer under the shipped limits, and measures the least
// match, depth and heap limits each text needs.
//
//   regex_worst_case [size [runs]]     (defaults: 8192 bytes, 3 runs)
//
// Exits with 1 when a text gets a wrong answer or an engine error under
// the shipped limits, or when a text takes more than 1 s with the engine
// the system uses on this machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "worst_texts.h"

namespace {

constexpr uint32_t kUnlimited = 0xffffffffu;
constexpr double kTargetMs = 1000.0;

bool GivesTrueAnswer(const WorstText& text, RegexEngine engine, const MatchLimits& limits) {
  std::vector<std::string> groups;
  MatchResult result = MatchSystemPattern(text.pattern, text.text, engine, limits, &groups);
  if (result == MatchResult::kEngineError) return false;
  if ((result == MatchResult::kMatched) != text.matches) return false;
  return !text.matches || text.groups.empty() || groups == text.groups;
}

bool Completes(const WorstText& text, RegexEngine engine, const MatchLimits& limits) {
  std::vector<std::string> groups;
  return MatchSystemPattern(text.pattern, text.text, engine, limits, &groups) !=
         MatchResult::kEngineError;
}

// The least value with which `completes` holds: doubling, then halving
// the gap. A probe stops as soon as its limit is reached, so the search
// costs a few times one unlimited match.
uint32_t LeastLimit(const std::function<bool(uint32_t)>& completes) {
  uint64_t high = 1;
  while (high < kUnlimited && !completes(static_cast<uint32_t>(high))) high *= 2;
  if (high >= kUnlimited) return kUnlimited;
  uint64_t low = high / 2;  // fails (or 0)
  while (high - low > 1) {
    uint64_t middle = low + (high - low) / 2;
    if (completes(static_cast<uint32_t>(middle))) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return static_cast<uint32_t>(high);
}

double MedianMs(const WorstText& text, RegexEngine engine, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    std::vector<std::string> groups;
    auto start = std::chrono::steady_clock::now();
    MatchSystemPattern(text.pattern, text.text, engine, kMatchLimits, &groups);
    auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

const char* ResultName(MatchResult result) {
  switch (result) {
    case MatchResult::kMatched:
      return "match";
    case MatchResult::kNoMatch:
      return "no match";
    case MatchResult::kEngineError:
      return "engine error";
  }
  return "";
}

struct Worst {
  double jitMs = 0;
  double interpreterMs = 0;
};

}  // namespace

int main(int argc, char** argv) {
  size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8192;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  if (size < 256 || runs < 1) {
    std::fprintf(stderr, "usage: regex_worst_case [size >= 256 [runs >= 1]]\n");
    return 2;
  }
  bool jit = NarrowPattern("a", false).jitCompiled();
  std::printf("text size %zu bytes, median of %d runs, JIT %s\n", size, runs,
              jit ? "available" : "not available");
  std::printf("shipped limits: match %u, depth %u, heap %u KiB\n\n", kMatchLimits.match,
              kMatchLimits.depth, kMatchLimits.heapKiB);
  std::printf(
      "| pattern | text | answer | JIT ms | JIT match limit | interpreter ms | "
      "interpreter match limit | depth | heap KiB |\n");
  std::printf("| --- | --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |\n");

  bool ok = true;
  std::map<SystemPattern, Worst> worst;
  for (const WorstText& text : WorstTexts(size)) {
    const RegexEngine kJit = RegexEngine::kJitWhenAvailable;
    const RegexEngine kInterpreter = RegexEngine::kInterpreter;
    bool trueAnswers = GivesTrueAnswer(text, kJit, kMatchLimits) &&
                       GivesTrueAnswer(text, kInterpreter, kMatchLimits);
    ok = ok && trueAnswers;
    double jitMs = MedianMs(text, kJit, runs);
    double interpreterMs = MedianMs(text, kInterpreter, runs);
    // Each limit alone, the others lifted.
    auto jitMatch = LeastLimit([&](uint32_t limit) {
      return Completes(text, kJit, {limit, kUnlimited, kUnlimited});
    });
    auto match = LeastLimit([&](uint32_t limit) {
      return Completes(text, kInterpreter, {limit, kUnlimited, kUnlimited});
    });
    auto depth = LeastLimit([&](uint32_t limit) {
      return Completes(text, kInterpreter, {kUnlimited, limit, kUnlimited});
    });
    auto heap = LeastLimit([&](uint32_t limit) {
      return Completes(text, kInterpreter, {kUnlimited, kUnlimited, limit});
    });
    std::printf("| %s | %s | %s | %.1f | %u | %.1f | %u | %u | %u |\n",
                SystemPatternName(text.pattern), text.name.c_str(),
                trueAnswers ? (text.matches ? "match" : "no match") : "WRONG", jitMs, jitMatch,
                interpreterMs, match, depth, heap);
    Worst& w = worst[text.pattern];
    w.jitMs = std::max(w.jitMs, jitMs);
    w.interpreterMs = std::max(w.interpreterMs, interpreterMs);
  }

  std::printf("\n| pattern | worst JIT ms | worst interpreter ms |\n| --- | ---: | ---: |\n");
  for (const auto& entry : worst) {
    std::printf("| %s | %.1f | %.1f |\n", SystemPatternName(entry.first), entry.second.jitMs,
                entry.second.interpreterMs);
    double used = jit ? entry.second.jitMs : entry.second.interpreterMs;
    if (used > kTargetMs) {
      std::printf("target missed: %s takes %.1f ms (at most %.0f ms)\n",
                  SystemPatternName(entry.first), used, kTargetMs);
      ok = false;
    }
  }

  // Beyond the bound the step limit ends the costliest texts: how long that
  // takes is the most one text can cost.
  const size_t beyond = 4 * size;
  std::printf(
      "\nbeyond the bound (%zu bytes):\n\n| pattern | text | JIT | ms | interpreter | ms |\n"
      "| --- | --- | --- | ---: | --- | ---: |\n",
      beyond);
  for (const WorstText& text : WorstTexts(beyond)) {
    if (text.pattern != SystemPattern::kListingLine) continue;
    std::vector<std::string> groups;
    auto start = std::chrono::steady_clock::now();
    MatchResult jitResult = MatchSystemPattern(
        text.pattern, text.text, RegexEngine::kJitWhenAvailable, kMatchLimits, &groups);
    auto middle = std::chrono::steady_clock::now();
    MatchResult interpreterResult = MatchSystemPattern(
        text.pattern, text.text, RegexEngine::kInterpreter, kMatchLimits, &groups);
    auto end = std::chrono::steady_clock::now();
    std::printf("| %s | %s | %s | %.1f | %s | %.1f |\n", SystemPatternName(text.pattern),
                text.name.c_str(), ResultName(jitResult),
                std::chrono::duration<double, std::milli>(middle - start).count(),
                ResultName(interpreterResult),
                std::chrono::duration<double, std::milli>(end - middle).count());
  }

  if (!ok) std::printf("\nFAILED: a wrong answer or a missed target (see above)\n");
  return ok ? 0 : 1;
}

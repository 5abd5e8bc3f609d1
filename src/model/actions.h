// The action words that carry each update decision.
#ifndef FCHBA_MODEL_ACTIONS_H_
#define FCHBA_MODEL_ACTIONS_H_

#include <string>

extern const wchar_t kActionRewrite[];    // "rewrite"
extern const wchar_t kActionUpgrade[];    // "upgrade"
extern const wchar_t kActionDowngrade[];  // "downgrade"
extern const wchar_t kActionUnknown[];    // "unknown"

// Maps a CompareVersions result (carried version first, active second) to
// its action word: 0 rewrite, 1 upgrade, -1 downgrade, else unknown.
std::wstring ActionForComparison(int comparison);

#endif  // FCHBA_MODEL_ACTIONS_H_

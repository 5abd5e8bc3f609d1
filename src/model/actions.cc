/*
 * Turns a version comparison into an action word by exact value, not by sign: 2 or -5 gives
 * "unknown", not an upgrade or downgrade.
 */
#include "model/actions.h"

const wchar_t kActionRewrite[] = L"rewrite";
const wchar_t kActionUpgrade[] = L"upgrade";
const wchar_t kActionDowngrade[] = L"downgrade";
const wchar_t kActionUnknown[] = L"unknown";

std::wstring ActionForComparison(int comparison) {
  switch (comparison) {
    case 0:
      return kActionRewrite;
    case 1:
      return kActionUpgrade;
    case -1:
      return kActionDowngrade;
    default:
      return kActionUnknown;
  }
}

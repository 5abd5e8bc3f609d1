// What fchba-history prints: a table for people, JSON for programs.
#ifndef FCHBA_HISTORY_HISTORY_LISTING_H_
#define FCHBA_HISTORY_HISTORY_LISTING_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "history/history_record.h"

// The version of the JSON document's shape; raised when a field changes
// meaning or goes, not when one is added.
extern const int kHistoryJsonVersion;

// One line per run, "TIME  PACKAGE  RESULT", each followed by its items,
// "    ADAPTER  ITEM  FROM → TO", newest first as given.
std::string HistoryTable(const std::vector<HistoryRun>& runs);

// {"format": "fchba-history", "version": 1, "runs": [...]}. A run whose
// id is in `unresolved` (an interrupted flash the components still warn
// of) says "unresolved": true.
std::string HistoryJson(const std::vector<HistoryRun>& runs, const std::set<int64_t>& unresolved);

#endif  // FCHBA_HISTORY_HISTORY_LISTING_H_

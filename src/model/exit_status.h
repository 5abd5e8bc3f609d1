// The outcomes of a run, by name: the component's exit statuses, which the
// manual page's EXIT STATUS lists, and the small codes that the command
// line, the action summary and the flash kit report to the run sequence.
#ifndef FCHBA_MODEL_EXIT_STATUS_H_
#define FCHBA_MODEL_EXIT_STATUS_H_

// Exit statuses. A run that flashed may also end with a status that a
// vendor's table passes through from its flash tool unchanged.
constexpr int kStatusFlashed = 1;         // the flash tool succeeded
constexpr int kStatusNothingFlashed = 3;  // discovery only, nothing to do, usage shown
constexpr int kStatusFailed = 7;

// What ParseCommandLine found.
constexpr int kCommandLineUnusable = 0;  // the usage has been shown
constexpr int kCommandLineGoOn = 1;
constexpr int kCommandLineUsageShown = 2;  // on request

// SummarizeActions: the strongest action of any item, upgrade first.
constexpr int kSummaryNoAction = 0;
constexpr int kSummaryUpgrade = 1;
constexpr int kSummaryRewrite = 2;
constexpr int kSummaryDowngrade = 4;

// PrepareFlashKit.
constexpr int kFlashKitReady = 0;
constexpr int kFlashKitUnusable = 1;

#endif  // FCHBA_MODEL_EXIT_STATUS_H_

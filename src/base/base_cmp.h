// CBaseCmp: the framework every vendor component derives from. One object
// holds all state of a run; the run sequence reaches vendor behaviour only
// through the virtual operations, whose order is part of the design.
#ifndef FCHBA_BASE_BASE_CMP_H_
#define FCHBA_BASE_BASE_CMP_H_

#include <cstddef>
#include <string>
#include <vector>

#include "base/run_options.h"
#include "model/records.h"
#include "os/component_log.h"
#include "os/flash_lock.h"

class CBaseCmp {
 public:
  CBaseCmp();
  // Builds the log at `logPath` instead of the system log file (tests).
  explicit CBaseCmp(const std::string& logPath);

  // The operation table, in its fixed order.
  virtual ~CBaseCmp();
  // True when at least one adapter was found and evaluated.
  virtual bool DiscoverDevices();
  virtual std::wstring NormalizeVersion(const std::wstring& raw);
  virtual void EvaluateUpdates();
  // kFlashKitReady when the vendor flash kit is ready (model/exit_status.h).
  virtual int PrepareFlashKit();
  // The component's exit code for a run that flashed.
  virtual int Flash();
  virtual bool WriteDiscoveryXml();
  // Position in catalogue.devices, or -1.
  virtual int FindModelIndex(const std::wstring& key);

  // Command line and run sequence.
  // kCommandLineGoOn, kCommandLineUsageShown or kCommandLineUnusable; fills
  // `options` with what it read, also when the usage was shown.
  static int ParseCommandLine(int argc, char** argv, RunOptions* options);
  static void PrintUsage();
  // Uses `options`, then runs the fixed sequence; returns the exit status.
  int Run(const RunOptions& options);
  // The options of this run, for the operations; /s also silences the log.
  void UseOptions(const RunOptions& options);
  const RunOptions& options() const { return options_; }
  bool HasDevices() const;
  // Takes the host's flash lock beside the log, once per run; false when
  // another run holds it. Logs the error, or the warning for a lock that
  // cannot be used. Later calls return the first answer and log nothing.
  bool TakeFlashLock();

  // -1, 0 or 1 as `a` is older than, equal to or newer than `b`.
  int CompareVersions(const std::wstring& a, const std::wstring& b) const;
  // An item of `type` that carries `version` against the adapter's `active`
  // one, its action decided by CompareVersions; the other texts empty.
  FirmwareItem JudgeFirmwareItem(const std::wstring& type, const std::wstring& version,
                                 const std::wstring& active,
                                 const std::wstring& duration) const;
  // The dotted device key of adapters[index].
  std::wstring BuildDeviceKey(size_t index) const;
  // kSummaryUpgrade when any item says "upgrade", else kSummaryDowngrade,
  // kSummaryRewrite or kSummaryNoAction.
  int SummarizeActions() const;
  std::wstring UpperCaseCopy(const std::wstring& text) const;

  // Members, in declaration order.
  CComponentLog log;
  std::vector<AdapterRecord> adapters;
  ReferenceCatalogue catalogue;
  DiscoveryInfo discoveryInfo;
  // Held from the first TakeFlashLock to the end of the component.
  FlashLock flashLock;

  CBaseCmp(const CBaseCmp&) = delete;
  CBaseCmp& operator=(const CBaseCmp&) = delete;

 private:
  RunOptions options_;
};

#endif  // FCHBA_BASE_BASE_CMP_H_

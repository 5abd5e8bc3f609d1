// FcHbaPort: what the HBA API reports about one port of an adapter. A
// plain value; the adapter keeps copies in its port list.
#ifndef FCHBA_HBA_FC_HBA_PORT_H_
#define FCHBA_HBA_FC_HBA_PORT_H_

#include <cstdint>
#include <string>

#include "hba/hbaapi.h"

// Filled through the two Fill methods and read through the accessors; there are no single setters,
// so attributes change only as a set.
class FcHbaPort {
 public:
  FcHbaPort();
  virtual ~FcHbaPort();
  // Copying carries the counters along, so a copy goes on merging from the values it was taken
  // with, apart from the original.
  FcHbaPort(const FcHbaPort&) = default;
  FcHbaPort& operator=(const FcHbaPort&) = default;

  // Overwrites every attribute but leaves the counters alone. The index is the caller's, not part
  // of the reported structure.
  void FillFromAttributes(const HBA_PORTATTRIBUTES& attributes, uint32_t portIndex);
  // A counter reported as -1 (unsupported) keeps its previous value.
  void FillFromStatistics(const HBA_PORTSTATISTICS& statistics);

  std::string PortWwnText() const;

  // The reference points into this object and must not outlive it; the text accessors return
  // copies instead.
  const HBA_WWN& portWwn() const { return portWwn_; }
  uint32_t portFcId() const { return portFcId_; }
  uint32_t portType() const { return portType_; }
  uint32_t portState() const { return portState_; }
  std::string portSymbolicName() const { return portSymbolicName_; }
  std::string osDeviceName() const { return osDeviceName_; }
  uint32_t portSupportedSpeed() const { return portSupportedSpeed_; }
  uint32_t portSpeed() const { return portSpeed_; }
  uint32_t portMaxFrameSize() const { return portMaxFrameSize_; }
  const HBA_WWN& fabricName() const { return fabricName_; }
  uint32_t portIndex() const { return portIndex_; }
  const HBA_FC4TYPES& portActiveFc4Types() const { return portActiveFc4Types_; }
  const HBA_FC4TYPES& portSupportedFc4Types() const { return portSupportedFc4Types_; }

  // The counters in the order of HBA_PORTSTATISTICS.
  int64_t secondsSinceLastReset() const { return statistics_[0]; }
  // The fixed indexes in these accessors must match the field order of HBA_PORTSTATISTICS, because
  // the fill copies the structure as a block.
  int64_t txFrames() const { return statistics_[1]; }
  int64_t txWords() const { return statistics_[2]; }
  int64_t rxFrames() const { return statistics_[3]; }
  int64_t rxWords() const { return statistics_[4]; }
  int64_t lipCount() const { return statistics_[5]; }
  int64_t nosCount() const { return statistics_[6]; }
  int64_t errorFrames() const { return statistics_[7]; }
  int64_t dumpedFrames() const { return statistics_[8]; }
  int64_t linkFailureCount() const { return statistics_[9]; }
  int64_t lossOfSyncCount() const { return statistics_[10]; }
  int64_t lossOfSignalCount() const { return statistics_[11]; }
  int64_t primitiveSeqProtocolErrCount() const { return statistics_[12]; }
  int64_t invalidTxWordCount() const { return statistics_[13]; }
  int64_t invalidCrcCount() const { return statistics_[14]; }
  // Counter `which` (0 to 14) in the same order.
  int64_t statistic(int which) const { return statistics_[which]; }

 private:
  HBA_WWN portWwn_;
  uint32_t portFcId_;
  // Type and state start at the API's unknown values rather than at 0.
  uint32_t portType_;
  uint32_t portState_;
  std::string portSymbolicName_;
  std::string osDeviceName_;
  uint32_t portSupportedSpeed_;
  uint32_t portSpeed_;
  uint32_t portMaxFrameSize_;
  HBA_WWN fabricName_;
  uint32_t portIndex_;
  HBA_FC4TYPES portActiveFc4Types_;
  HBA_FC4TYPES portSupportedFc4Types_;
  // Each element is the last value reported other than -1, or 0 when there was none.
  int64_t statistics_[HBA_PORTSTATISTICS_COUNTERS];
};

#endif  // FCHBA_HBA_FC_HBA_PORT_H_

/*
 * Holds one port's data as copies, filled in two independent steps: attributes replace what was
 * there, while statistics merge into the earlier counters. Until a step has run, its fields keep
 * the constructor's defaults.
 */
#include "hba/fc_hba_port.h"

#include <cstring>

#include "hba/wwn_text.h"
#include "text/text.h"

FcHbaPort::FcHbaPort()
    : portWwn_(),
      portFcId_(0),
      portType_(HBA_PORTTYPE_UNKNOWN),
      portState_(HBA_PORTSTATE_UNKNOWN),
      portSymbolicName_("Undefined"),
      osDeviceName_("Undefined"),
      portSupportedSpeed_(0),
      portSpeed_(0),
      portMaxFrameSize_(0),
      fabricName_(),
      portIndex_(0),
      portActiveFc4Types_(),
      portSupportedFc4Types_(),
      statistics_() {}

FcHbaPort::~FcHbaPort() = default;

void FcHbaPort::FillFromAttributes(const HBA_PORTATTRIBUTES& attributes, uint32_t portIndex) {
  portWwn_ = attributes.PortWWN;
  fabricName_ = attributes.FabricName;
  portFcId_ = attributes.PortFcId;
  portType_ = attributes.PortType;
  portState_ = attributes.PortState;
  // An empty reported text replaces "Undefined", which therefore only marks a port never filled.
  portSymbolicName_ =
      BoundedText(attributes.PortSymbolicName, sizeof(attributes.PortSymbolicName));
  osDeviceName_ = BoundedText(attributes.OSDeviceName, sizeof(attributes.OSDeviceName));
  portSupportedSpeed_ = attributes.PortSupportedSpeed;
  portSpeed_ = attributes.PortSpeed;
  portMaxFrameSize_ = attributes.PortMaxFrameSize;
  portActiveFc4Types_ = attributes.PortActiveFc4Types;
  portSupportedFc4Types_ = attributes.PortSupportedFc4Types;
  portIndex_ = portIndex;
}

void FcHbaPort::FillFromStatistics(const HBA_PORTSTATISTICS& statistics) {
  int64_t counters[HBA_PORTSTATISTICS_COUNTERS];
  // Treats the structure as one run of 64-bit counters, so its field order decides each index.
  memcpy(counters, &statistics, sizeof(counters));
  for (int i = 0; i < HBA_PORTSTATISTICS_COUNTERS; ++i) {
    // With 500 stored, a reported -1 leaves 500; on a fresh port it leaves 0.
    if (counters[i] != -1) statistics_[i] = counters[i];
  }
}

std::string FcHbaPort::PortWwnText() const { return WwnText(portWwn_); }

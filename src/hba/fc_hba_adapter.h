// FcHbaAdapter: what the HBA API reports about one adapter, read through
// the dispatcher for one global adapter index, plus the PCI location and
// subsystem identity the vendor extension gives.
#ifndef FCHBA_HBA_FC_HBA_ADAPTER_H_
#define FCHBA_HBA_FC_HBA_ADAPTER_H_

#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hba/fc_hba_port.h"
#include "hba/hbaapi.h"

class FcHbaAdapter {
 public:
  FcHbaAdapter();
  // Frees all HBA API libraries: no adapter may be destroyed while others
  // still have to be read.
  virtual ~FcHbaAdapter();
  FcHbaAdapter(const FcHbaAdapter&) = delete;
  FcHbaAdapter& operator=(const FcHbaAdapter&) = delete;

  // Reads name, attributes, ports and port statistics: 0 when every query
  // succeeded, 1 when any failed.
  int32_t Refresh();
  // Takes the subsystem identity, bus, function and domain from the vendor
  // extension; unchanged when the extension does not know the adapter.
  void ReadPciIdentity();

  std::string NodeWwnText() const;

  uint32_t index() const { return index_; }
  void set_index(uint32_t index) { index_ = index; }
  const std::vector<FcHbaPort>& ports() const { return ports_; }
  std::string name() const { return name_; }
  std::string manufacturer() const { return manufacturer_; }
  std::string serialNumber() const { return serialNumber_; }
  std::string model() const { return model_; }
  std::string modelDescription() const { return modelDescription_; }
  const HBA_WWN& nodeWwn() const { return nodeWwn_; }
  std::string nodeSymbolicName() const { return nodeSymbolicName_; }
  std::string hardwareVersion() const { return hardwareVersion_; }
  std::string driverVersion() const { return driverVersion_; }
  std::string optionRomVersion() const { return optionRomVersion_; }
  std::string firmwareVersion() const { return firmwareVersion_; }
  uint32_t numberOfPorts() const { return numberOfPorts_; }
  std::string driverName() const { return driverName_; }
  uint32_t vendorSpecificId() const { return vendorSpecificId_; }
  uint8_t pciBus() const { return pciBus_; }
  uint8_t pciFunction() const { return pciFunction_; }
  uint8_t pciDomain() const { return pciDomain_; }

 private:
  void StoreAttributes(HBA_ADAPTERATTRIBUTES* attributes);

  uint32_t index_ = 0;
  std::vector<FcHbaPort> ports_;
  std::string name_;
  std::string manufacturer_;
  std::string serialNumber_;
  std::string model_;
  std::string modelDescription_;
  HBA_WWN nodeWwn_;
  std::string nodeSymbolicName_;
  std::string hardwareVersion_;
  std::string driverVersion_;
  std::string optionRomVersion_;
  std::string firmwareVersion_;
  uint32_t numberOfPorts_ = 0;
  std::string driverName_;
  uint32_t vendorSpecificId_ = 0;
  uint8_t pciBus_ = 0;
  uint8_t pciFunction_ = 0;
  uint8_t pciDomain_ = 0;
  pthread_mutex_t lock_;
};

#endif  // FCHBA_HBA_FC_HBA_ADAPTER_H_

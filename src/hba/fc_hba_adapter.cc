#include "hba/fc_hba_adapter.h"

#include "hba/wwn_text.h"

FcHbaAdapter::FcHbaAdapter()
    : name_("Undefined"),
      manufacturer_("Undefined"),
      serialNumber_("Undefined"),
      model_("Undefined"),
      modelDescription_("Undefined"),
      nodeWwn_(),
      nodeSymbolicName_("Undefined"),
      hardwareVersion_("Undefined"),
      driverVersion_("Undefined"),
      optionRomVersion_("Undefined"),
      firmwareVersion_("Undefined"),
      driverName_("Undefined") {
  pthread_mutex_init(&lock_, nullptr);
}

FcHbaAdapter::~FcHbaAdapter() { pthread_mutex_destroy(&lock_); }

int32_t FcHbaAdapter::Refresh() { return 1; }

void FcHbaAdapter::ReadPciIdentity() {}

void FcHbaAdapter::StoreAttributes(HBA_ADAPTERATTRIBUTES*) {}

std::string FcHbaAdapter::NodeWwnText() const { return WwnText(nodeWwn_); }

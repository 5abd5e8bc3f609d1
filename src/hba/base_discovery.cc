#include "hba/base_discovery.h"

#include <cstdio>
#include <memory>

#include "hba/fc_hba_adapter.h"
#include "hba/fc_hba_mra.h"
#include "hba/pci_identity.h"
#include "text/text.h"

namespace {

AdapterRecord MakeAdapterRecord(const FcHbaAdapter& adapter) {
  AdapterRecord record;
  CopyToField(adapter.NodeWwnText(), record.nodeWwn, sizeof(record.nodeWwn));
  // An adapter none of whose ports could be read keeps an empty port WWN.
  if (!adapter.ports().empty())
    CopyToField(adapter.ports().front().PortWwnText(), record.portWwn, sizeof(record.portWwn));
  CopyToField(adapter.driverVersion(), record.driverVersion, sizeof(record.driverVersion));
  CopyToField(adapter.optionRomVersion(), record.optionRomVersion,
              sizeof(record.optionRomVersion));
  CopyToField(adapter.firmwareVersion(), record.firmwareVersion,
              sizeof(record.firmwareVersion));
  CopyToField(adapter.model(), record.model, sizeof(record.model));

  uint16_t subsystemVendor = static_cast<uint16_t>(adapter.vendorSpecificId() & 0xFFFF);
  uint16_t subsystemDevice = static_cast<uint16_t>(adapter.vendorSpecificId() >> 16);
  CopyToField(LookUpPciIdentity(adapter.pciDomain(), adapter.pciBus(), adapter.pciFunction(),
                                subsystemVendor, subsystemDevice),
              record.pciIdentity, sizeof(record.pciIdentity));
  char subsystem[16];
  snprintf(subsystem, sizeof(subsystem), "%.4x%.4x", subsystemVendor, subsystemDevice);
  CopyToField(subsystem, record.subsystemIdentity, sizeof(record.subsystemIdentity));
  return record;
}

}  // namespace

int FillAdapterList(std::vector<AdapterRecord>* adapters) {
  FcHbaMRA mra;
  // Destroying an adapter frees every HBA API library, so all of them stay
  // alive until the last one has been refreshed and identified.
  std::vector<std::unique_ptr<FcHbaAdapter>> found;
  int32_t status = 0;
  for (std::unique_ptr<FcHbaAdapter> adapter = mra.GetFirstAdapter(&status); adapter;
       adapter = mra.GetNextAdapter(*found.back(), &status)) {
    // Straight to the console, also in silent runs.
    if (status != 0) fputs("MRA get returned failed status!\n", stdout);
    found.push_back(std::move(adapter));
  }
  for (const std::unique_ptr<FcHbaAdapter>& adapter : found)
    adapters->push_back(MakeAdapterRecord(*adapter));
  return 1;
}

/*
 * Matches each adapter to a catalogue device by its key, judges the option ROM version against
 * that device's and appends the result to the discovery info; an adapter without a match is
 * skipped.
 */
#include "components/boot_rom_evaluation.h"

#include "text/text.h"

void EvaluateBootRomUpdates(CBaseCmp* component, RecordIdentity identity) {
  for (size_t i = 0; i < component->adapters.size(); ++i) {
    std::wstring key = component->BuildDeviceKey(i);
    int index = component->FindModelIndex(key);
    if (index < 0) continue;
    const ReferenceDevice& known = component->catalogue.devices[static_cast<size_t>(index)];
    const AdapterRecord& adapter = component->adapters[i];

    // Only the adapter's version is normalised here; known.bios is passed on as the catalogue has
    // it.
    std::wstring active = component->NormalizeVersion(
        ToWide(BoundedText(adapter.optionRomVersion, sizeof(adapter.optionRomVersion))));
    FirmwareItem item =
        component->JudgeFirmwareItem(L"Boot BIOS ROM", known.bios, active, known.duration);
    item.shared = L"no";

    DeviceRecord record;
    record.device_id = identity == RecordIdentity::kAdapterKey ? key : known.device_id;
    record.product_id = known.model;
    record.fw_items.push_back(item);
    component->discoveryInfo.devices.push_back(record);
  }
}

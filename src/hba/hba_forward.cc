// Forwarding of adapter operations to the library of the handle's slot.
#include "hba/hba_library.h"
#include "hba/hba_slots.h"

namespace {

// The slot's entry points for a handle that decodes, else null with the
// decoding status.
const HBA_ENTRYPOINTS* Decode(HBA_HANDLE handle, HBA_HANDLE* vendorHandle, HBA_STATUS* status) {
  HBA_UINT32 slot = 0;
  *status = HbaDecodeHandle(handle, &slot, vendorHandle);
  if (*status != HBA_STATUS_OK) return nullptr;
  return &g_hbaSlots[slot].entryPoints;
}

}  // namespace

void HbaCloseAdapter(HBA_HANDLE handle) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (entries && entries->CloseAdapterHandler) entries->CloseAdapterHandler(vendor);
}

HBA_STATUS HbaGetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->GetAdapterAttributesHandler) return status;
  return entries->GetAdapterAttributesHandler(vendor, attributes);
}

HBA_STATUS HbaGetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                       HBA_PORTATTRIBUTES* attributes) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->GetAdapterPortAttributesHandler) return status;
  return entries->GetAdapterPortAttributesHandler(vendor, portIndex, attributes);
}

HBA_STATUS HbaGetPortStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                HBA_PORTSTATISTICS* statistics) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->GetPortStatisticsHandler) return status;
  return entries->GetPortStatisticsHandler(vendor, portIndex, statistics);
}

HBA_STATUS HbaGetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                          HBA_UINT32 discoveredPortIndex,
                                          HBA_PORTATTRIBUTES* attributes) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->GetDiscoveredPortAttributesHandler) return status;
  return entries->GetDiscoveredPortAttributesHandler(vendor, portIndex, discoveredPortIndex,
                                                     attributes);
}

HBA_STATUS HbaGetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN portWwn,
                                     HBA_PORTATTRIBUTES* attributes) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->GetPortAttributesByWWNHandler) return status;
  return entries->GetPortAttributesByWWNHandler(vendor, portWwn, attributes);
}

HBA_STATUS HbaSendCTPassThru(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize,
                             void* response, HBA_UINT32 responseSize) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->SendCTPassThruHandler) return status;
  return entries->SendCTPassThruHandler(vendor, request, requestSize, response, responseSize);
}

void HbaRefreshInformation(HBA_HANDLE handle) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (entries && entries->RefreshInformationHandler) entries->RefreshInformationHandler(vendor);
}

void HbaResetStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (entries && entries->ResetStatisticsHandler) entries->ResetStatisticsHandler(vendor, portIndex);
}

HBA_STATUS HbaGetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->GetFcpTargetMappingHandler) return status;
  return entries->GetFcpTargetMappingHandler(vendor, mapping);
}

HBA_STATUS HbaGetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING* binding) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->GetFcpPersistentBindingHandler) return status;
  return entries->GetFcpPersistentBindingHandler(vendor, binding);
}

HBA_STATUS HbaGetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* events, HBA_UINT32* eventCount) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->GetEventBufferHandler) return status;
  return entries->GetEventBufferHandler(vendor, events, eventCount);
}

HBA_STATUS HbaSetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO info) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->SetRNIDMgmtInfoHandler) return status;
  return entries->SetRNIDMgmtInfoHandler(vendor, info);
}

HBA_STATUS HbaGetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->GetRNIDMgmtInfoHandler) return status;
  return entries->GetRNIDMgmtInfoHandler(vendor, info);
}

HBA_STATUS HbaSendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE wwnType, void* response,
                       HBA_UINT32* responseSize) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->SendRNIDHandler) return status;
  return entries->SendRNIDHandler(vendor, wwn, wwnType, response, responseSize);
}

HBA_STATUS HbaSendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWwn, HBA_UINT64 fcLun,
                              HBA_UINT8 evpd, HBA_UINT32 pageCode, void* response,
                              HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->ScsiInquiryHandler) return status;
  return entries->ScsiInquiryHandler(vendor, portWwn, fcLun, evpd, pageCode, response,
                                     responseSize, sense, senseSize);
}

HBA_STATUS HbaSendReportLUNs(HBA_HANDLE handle, HBA_WWN portWwn, void* response,
                             HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->ReportLUNsHandler) return status;
  return entries->ReportLUNsHandler(vendor, portWwn, response, responseSize, sense, senseSize);
}

HBA_STATUS HbaSendReadCapacity(HBA_HANDLE handle, HBA_WWN portWwn, HBA_UINT64 fcLun,
                               void* response, HBA_UINT32 responseSize, void* sense,
                               HBA_UINT32 senseSize) {
  HBA_HANDLE vendor = 0;
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (!entries || !entries->ReadCapacityHandler) return status;
  return entries->ReadCapacityHandler(vendor, portWwn, fcLun, response, responseSize, sense,
                                      senseSize);
}

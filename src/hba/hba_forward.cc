// Forwarding of adapter operations to the library of the handle's slot.
#include "hba/hba_library.h"
#include "hba/hba_slots.h"

namespace {

// The slot's entry points for a handle that decodes, else null with the
// decoding status.
const HBA_ENTRYPOINTS* Decode(HBA_HANDLE handle, HBA_HANDLE* vendorHandle, HBA_STATUS* status) {
  // Handle 0x00020005 gives slot 2 and vendor handle 5. Handle 0 gives slot 0 and vendor handle 0,
  // so a failed HbaOpenAdapter has to be caught by the caller before forwarding.
  HBA_UINT32 slot = 0;
  *status = HbaDecodeHandle(handle, &slot, vendorHandle);
  // Must come before the table is indexed: the status covers both a slot number past the table and
  // a slot that is not usable.
  if (*status != HBA_STATUS_OK) return nullptr;
  // Points into the global table, not at a copy, so it is meant for immediate use and not for
  // keeping across a reload.
  return &g_hbaSlots[slot].entryPoints;
}

// Calls the slot's handler for `member` with the vendor handle in place of
// the combined one. A handle that does not decode gives its decoding
// status; a missing handler gives that status too (0) and calls nothing.
template <typename Handler, typename... Args>
HBA_STATUS Forward(HBA_HANDLE handle, Handler HBA_ENTRYPOINTS::*member, Args... args) {
  HBA_HANDLE vendor = 0;
  // Needs no initial value, since HbaDecodeHandle returns a status on every path.
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  // The null test has to come first, as the member is read through the pointer.
  if (!entries || !(entries->*member)) return status;
  // The argument types are deduced from the wrapper's own parameters and passed by value; output
  // goes back through the pointers among them.
  return (entries->*member)(vendor, args...);
}

// The same for the operations without a result.
template <typename Handler, typename... Args>
void ForwardVoid(HBA_HANDLE handle, Handler HBA_ENTRYPOINTS::*member, Args... args) {
  HBA_HANDLE vendor = 0;
  // Only satisfies Decode; the caller cannot tell a bad handle from a completed call.
  HBA_STATUS status;
  const HBA_ENTRYPOINTS* entries = Decode(handle, &vendor, &status);
  if (entries && (entries->*member)) (entries->*member)(vendor, args...);
}

}  // namespace

// Has to run while the slot is still usable: after HbaFreeLibraries the handle no longer decodes,
// and the vendor's handler is not called.
void HbaCloseAdapter(HBA_HANDLE handle) {
  ForwardVoid(handle, &HBA_ENTRYPOINTS::CloseAdapterHandler);
}

// A result of 0 does not prove that the structure was filled, because a missing handler gives 0
// too. Callers that must tell the difference should clear it beforehand.
HBA_STATUS HbaGetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes) {
  return Forward(handle, &HBA_ENTRYPOINTS::GetAdapterAttributesHandler, attributes);
}

// The port index goes to the vendor library unchecked; this layer knows no port count.
HBA_STATUS HbaGetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                       HBA_PORTATTRIBUTES* attributes) {
  return Forward(handle, &HBA_ENTRYPOINTS::GetAdapterPortAttributesHandler, portIndex, attributes);
}

HBA_STATUS HbaGetPortStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                HBA_PORTSTATISTICS* statistics) {
  return Forward(handle, &HBA_ENTRYPOINTS::GetPortStatisticsHandler, portIndex, statistics);
}

HBA_STATUS HbaGetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                          HBA_UINT32 discoveredPortIndex,
                                          HBA_PORTATTRIBUTES* attributes) {
  // Both indexes have the same type, so swapping them would still compile: the adapter's port
  // comes first, then the discovered one.
  return Forward(handle, &HBA_ENTRYPOINTS::GetDiscoveredPortAttributesHandler, portIndex,
                 discoveredPortIndex, attributes);
}

HBA_STATUS HbaGetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN portWwn,
                                     HBA_PORTATTRIBUTES* attributes) {
  return Forward(handle, &HBA_ENTRYPOINTS::GetPortAttributesByWWNHandler, portWwn, attributes);
}

// Both sizes are passed by value, so no response length comes back through them.
HBA_STATUS HbaSendCTPassThru(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize,
                             void* response, HBA_UINT32 responseSize) {
  return Forward(handle, &HBA_ENTRYPOINTS::SendCTPassThruHandler, request, requestSize, response,
                 responseSize);
}

void HbaRefreshInformation(HBA_HANDLE handle) {
  ForwardVoid(handle, &HBA_ENTRYPOINTS::RefreshInformationHandler);
}

// Resets at the vendor library only; counters already copied into an FcHbaPort stay as they are.
void HbaResetStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex) {
  ForwardVoid(handle, &HBA_ENTRYPOINTS::ResetStatisticsHandler, portIndex);
}

HBA_STATUS HbaGetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping) {
  return Forward(handle, &HBA_ENTRYPOINTS::GetFcpTargetMappingHandler, mapping);
}

HBA_STATUS HbaGetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING* binding) {
  return Forward(handle, &HBA_ENTRYPOINTS::GetFcpPersistentBindingHandler, binding);
}

// The count is passed as a pointer, so the handler can change the caller's variable; it stays
// untouched when no handler is called.
HBA_STATUS HbaGetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* events, HBA_UINT32* eventCount) {
  return Forward(handle, &HBA_ENTRYPOINTS::GetEventBufferHandler, events, eventCount);
}

// Takes the structure by value, unlike the getter below, which needs a pointer to fill.
HBA_STATUS HbaSetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO info) {
  return Forward(handle, &HBA_ENTRYPOINTS::SetRNIDMgmtInfoHandler, info);
}

HBA_STATUS HbaGetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info) {
  return Forward(handle, &HBA_ENTRYPOINTS::GetRNIDMgmtInfoHandler, info);
}

// The response size is a pointer here, unlike in the SCSI calls below, so the handler can write to
// it.
HBA_STATUS HbaSendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE wwnType, void* response,
                       HBA_UINT32* responseSize) {
  return Forward(handle, &HBA_ENTRYPOINTS::SendRNIDHandler, wwn, wwnType, response, responseSize);
}

HBA_STATUS HbaSendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWwn, HBA_UINT64 fcLun, HBA_UINT8 evpd,
                              HBA_UINT32 pageCode, void* response, HBA_UINT32 responseSize,
                              void* sense, HBA_UINT32 senseSize) {
  // Response and sense are separate buffers, each followed by its own size; this order must match
  // the handler's.
  return Forward(handle, &HBA_ENTRYPOINTS::ScsiInquiryHandler, portWwn, fcLun, evpd, pageCode,
                 response, responseSize, sense, senseSize);
}

HBA_STATUS HbaSendReportLUNs(HBA_HANDLE handle, HBA_WWN portWwn, void* response,
                             HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize) {
  return Forward(handle, &HBA_ENTRYPOINTS::ReportLUNsHandler, portWwn, response, responseSize,
                 sense, senseSize);
}

// The LUN is handed on exactly as given, with no conversion in this layer.
HBA_STATUS HbaSendReadCapacity(HBA_HANDLE handle, HBA_WWN portWwn, HBA_UINT64 fcLun, void* response,
                               HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize) {
  return Forward(handle, &HBA_ENTRYPOINTS::ReadCapacityHandler, portWwn, fcLun, response,
                 responseSize, sense, senseSize);
}

/*
 * Keeps one adapter's texts, ports and PCI location as the HBA API reports them for its index.
 * Refresh fills the attributes and the port list; ReadPciIdentity relies on the name and node WWN
 * stored by it, so a successful Refresh has to come first. The loaded libraries are shared by all
 * adapters, and destroying one adapter frees them, so an adapter must not be destroyed while
 * another still has to query.
 */
#include "hba/fc_hba_adapter.h"

#include <cstddef>
#include <cstring>

#include "hba/attribute_text.h"
#include "hba/hba_library.h"
#include "hba/vendor_extension.h"
#include "hba/wwn_text.h"
#include "text/text.h"

namespace {

// Well above any real adapter. A library reporting more ports (up to 2^32)
// would otherwise keep the refresh querying for hours; the ports past it
// count as not read.
const uint32_t kMaxPortsPerAdapter = 256;

// Vendor arrays need not end in a NUL.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return BoundedText(field, N);
}

}  // namespace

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

FcHbaAdapter::~FcHbaAdapter() {
  HbaFreeLibraries();
  pthread_mutex_destroy(&lock_);
}

// Returns 0 only when the attributes, every reported port and all port statistics were read. A
// result of 1 can still leave usable data: the attributes and those ports that could be read.
int32_t FcHbaAdapter::Refresh() {
  // The mutex has default attributes, so nothing called while it is held may enter Refresh again.
  // Failures fall through to the single unlock at the end; an early return would leave the adapter
  // locked.
  pthread_mutex_lock(&lock_);
  int32_t result = 1;
  char name[kHbaAdapterNameSize] = {};
  if (HbaGetAdapterName(index_, name) == HBA_STATUS_OK) {
    name_ = FieldText(name);
    HBA_HANDLE handle = HbaOpenAdapter(name);
    if (handle != 0) {
      // A library without the handler reports success without filling.
      HBA_ADAPTERATTRIBUTES attributes;
      memset(&attributes, 0, sizeof(attributes));
      if (HbaGetAdapterAttributes(handle, &attributes) == HBA_STATUS_OK) {
        result = 0;
        // Cleared only once new attributes have arrived, so a failed query keeps the earlier port
        // list.
        ports_.clear();
        StoreAttributes(&attributes);
        uint32_t portsToRead = numberOfPorts_;
        // With 300 reported ports, 256 are read and the result is 1, while numberOfPorts_ stays
        // 300.
        if (portsToRead > kMaxPortsPerAdapter) {
          portsToRead = kMaxPortsPerAdapter;
          result = 1;
        }
        for (uint32_t p = 0; p < portsToRead; ++p) {
          HBA_PORTATTRIBUTES portAttributes;
          memset(&portAttributes, 0, sizeof(portAttributes));
          if (HbaGetAdapterPortAttributes(handle, p, &portAttributes) != HBA_STATUS_OK) {
            result = 1;
            // A skipped port leaves no gap: if port 0 fails, port 1 becomes the first element.
            // Positions in ports_ are therefore not port indexes, and the port is given its own
            // index `p`.
            continue;
          }
          FcHbaPort port;
          port.FillFromAttributes(portAttributes, p);
          HBA_PORTSTATISTICS statistics;
          memset(&statistics, 0, sizeof(statistics));
          if (HbaGetPortStatistics(handle, p, &statistics) == HBA_STATUS_OK) {
            port.FillFromStatistics(statistics);
          } else {
            // Missing statistics do not cost the port its place in the list.
            result = 1;
          }
          ports_.push_back(port);
        }
      }
      HbaCloseAdapter(handle);
    }
  }
  pthread_mutex_unlock(&lock_);
  return result;
}

// Tidying edits the caller's record directly, which is why it is not const.
void FcHbaAdapter::StoreAttributes(HBA_ADAPTERATTRIBUTES* attributes) {
  // The text attributes the adapter keeps: where each lies in the library's
  // record, and whether the vendor's padding is tidied away first.
  struct TextAttribute {
    size_t offset;
    size_t size;
    bool tidied;
    std::string FcHbaAdapter::*member;
  };
#define FCHBA_TEXT_ATTRIBUTE(field, tidied, member)                                       \
  {offsetof(HBA_ADAPTERATTRIBUTES, field), sizeof(HBA_ADAPTERATTRIBUTES::field), tidied, \
   &FcHbaAdapter::member}
  static const TextAttribute kTextAttributes[] = {
      FCHBA_TEXT_ATTRIBUTE(Manufacturer, true, manufacturer_),
      FCHBA_TEXT_ATTRIBUTE(SerialNumber, true, serialNumber_),
      FCHBA_TEXT_ATTRIBUTE(Model, false, model_),
      FCHBA_TEXT_ATTRIBUTE(ModelDescription, true, modelDescription_),
      FCHBA_TEXT_ATTRIBUTE(NodeSymbolicName, false, nodeSymbolicName_),
      FCHBA_TEXT_ATTRIBUTE(HardwareVersion, true, hardwareVersion_),
      FCHBA_TEXT_ATTRIBUTE(DriverVersion, false, driverVersion_),
      FCHBA_TEXT_ATTRIBUTE(OptionROMVersion, true, optionRomVersion_),
      FCHBA_TEXT_ATTRIBUTE(FirmwareVersion, true, firmwareVersion_),
      FCHBA_TEXT_ATTRIBUTE(DriverName, false, driverName_),
  };
#undef FCHBA_TEXT_ATTRIBUTE
  // The table's offsets count bytes, so the record is addressed as characters.
  char* record = reinterpret_cast<char*>(attributes);
  for (const TextAttribute& text : kTextAttributes) {
    char* field = record + text.offset;
    // Tidying must precede the copy, or the member would keep the padding.
    if (text.tidied) TidyAttributeText(field, text.size);
    // Vendor arrays need not end in a NUL.
    this->*text.member = BoundedText(field, text.size);
  }
  nodeWwn_ = attributes->NodeWWN;
  numberOfPorts_ = attributes->NumberOfPorts;
  vendorSpecificId_ = attributes->VendorSpecificID;
}

void FcHbaAdapter::ReadPciIdentity() {
  char work[kExtensionNameBufferSize];
  CopyToField(name_, work, sizeof(work));
  char path[kHbaSlotPathSize];
  void* library = HbaGetAdapterLibrary(index_, path);
  char message[kExtensionMessageSize] = {};
  int32_t status = 0;
  if (FindLibraryExtension(work, path, library, message, &status) == 1) {
    // The extension was found here but reported a failure; the separate library is not tried, and
    // the identity stays as it was.
    if (status != 0) return;
    HBA_HANDLE handle = HbaOpenAdapter(work);
    if (handle == 0) return;
    ReadLibraryExtension(nodeWwn_, &vendorSpecificId_, &pciBus_, &pciFunction_, &pciDomain_,
                         message, handle);
    HbaCloseAdapter(handle);
    return;
  }
  // The family's extension is a library of its own; the HBA API libraries
  // are unloaded while it is in use.
  HbaFreeLibraries();
  SearchExtensionLibrary(nodeWwn_, work, &vendorSpecificId_, &pciBus_, &pciFunction_,
                         &pciDomain_, message);
  // Later queries, for this adapter or another, go through these libraries again.
  HbaLoadLibraries();
}

std::string FcHbaAdapter::NodeWwnText() const { return WwnText(nodeWwn_); }

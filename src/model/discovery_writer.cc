#include "model/discovery_writer.h"

#include <libxml/tree.h>

#include "driver/text.h"
#include "model/base_cmp.h"

namespace {

const xmlChar* Name(const char* name) { return reinterpret_cast<const xmlChar*>(name); }

xmlNodePtr AddContainer(xmlNodePtr parent, const char* name) {
  return xmlNewChild(parent, nullptr, Name(name), nullptr);
}

// An empty element whose only attribute `value` holds the text narrowed
// byte for byte; the library escapes what XML requires.
bool AddValue(xmlNodePtr parent, const char* name, const std::wstring& value) {
  xmlNodePtr element = AddContainer(parent, name);
  if (element == nullptr) return false;
  std::string narrow = NarrowBytes(value);
  return xmlNewProp(element, Name("value"), Name(narrow.c_str())) != nullptr;
}

bool AddItem(xmlNodePtr device, const FirmwareItem& item) {
  xmlNodePtr element = AddContainer(device, "fw_item");
  return element != nullptr && AddValue(element, "type", item.type) &&
         AddValue(element, "firmware_id", item.firmware_id) &&
         AddValue(element, "version", item.version) &&
         AddValue(element, "active_version", item.active_version) &&
         AddValue(element, "action", item.action) &&
         AddValue(element, "duration", item.duration) &&
         AddValue(element, "message", item.message) && AddValue(element, "shared", item.shared);
}

bool AddDevice(xmlNodePtr devices, const DeviceRecord& record) {
  xmlNodePtr element = AddContainer(devices, "device");
  if (element == nullptr || !AddValue(element, "device_id", record.device_id) ||
      !AddValue(element, "product_id", record.product_id) ||
      !AddValue(element, "busnumber", record.busnumber) ||
      !AddValue(element, "funcnumber", record.funcnumber))
    return false;
  for (const FirmwareItem& item : record.fw_items) {
    if (!AddItem(element, item)) return false;
  }
  return true;
}

bool AddContent(xmlDocPtr document, const DiscoveryInfo& info) {
  xmlNodePtr root = xmlNewNode(nullptr, Name("vantor_rom_discovery"));
  if (root == nullptr) return false;
  xmlDocSetRootElement(document, root);
  if (xmlNewProp(root, Name("version"), Name("2.0.0.0")) == nullptr ||
      !AddValue(root, "type", info.type) || !AddValue(root, "alt_name", info.alt_name) ||
      !AddValue(root, "version", info.version) ||
      !AddValue(root, "takes_effect", info.takes_effect))
    return false;
  xmlNodePtr devices = AddContainer(root, "devices");
  if (devices == nullptr) return false;
  for (const DeviceRecord& record : info.devices) {
    if (!AddDevice(devices, record)) return false;
  }
  return true;
}

}  // namespace

bool WriteDiscoveryDocument(const DiscoveryInfo& info, const std::string& path) {
  xmlDocPtr document = xmlNewDoc(nullptr);
  if (document == nullptr) return false;
  // A save that fails (no such directory, no permission) is a failure too:
  // the caller must not report a document that does not exist.
  bool written = AddContent(document, info) && xmlSaveFormatFile(path.c_str(), document, 1) >= 0;
  xmlFreeDoc(document);
  return written;
}

bool CBaseCmp::WriteDiscoveryXml() { return WriteDiscoveryDocument(discoveryInfo, discoveryPath); }

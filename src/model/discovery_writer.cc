#include "model/discovery_writer.h"

#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "text/text.h"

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

// Saves to exactly the file named: the library's own file saving reads the
// name as a URI, so "%41" would be decoded and "-" would mean stdout.
bool SaveFormatted(xmlDocPtr document, FILE* file) {
  xmlOutputBufferPtr output = xmlOutputBufferCreateFile(file, nullptr);
  // The buffer flushes into the file but leaves closing it to us.
  return output != nullptr && xmlSaveFormatFileTo(output, document, nullptr, 1) >= 0 &&
         fflush(file) == 0 && fsync(fileno(file)) == 0;
}

// The mode a plain create would give: the new file replaces one that the
// caller may have read as any user.
bool SetCreationMode(int fd) {
  mode_t mask = umask(0);
  umask(mask);
  return fchmod(fd, 0666 & ~mask) == 0;
}

bool SaveReplacing(xmlDocPtr document, const std::string& path) {
  std::string temporary = path + ".XXXXXX";
  int fd = mkostemp(&temporary[0], O_CLOEXEC);
  if (fd < 0) return false;
  FILE* file = SetCreationMode(fd) ? fdopen(fd, "w") : nullptr;
  if (file == nullptr) {
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  bool saved = SaveFormatted(document, file);
  saved = fclose(file) == 0 && saved && rename(temporary.c_str(), path.c_str()) == 0;
  if (!saved) unlink(temporary.c_str());
  return saved;
}

}  // namespace

bool WriteDiscoveryDocument(const DiscoveryInfo& info, const std::string& path) {
  xmlDocPtr document = xmlNewDoc(nullptr);
  if (document == nullptr) return false;
  // A save that fails (no such directory, no permission) is a failure too:
  // the caller must not report a document that does not exist.
  bool written = AddContent(document, info) && SaveReplacing(document, path);
  xmlFreeDoc(document);
  return written;
}

bool IsDocumentTarget(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return true;
  return S_ISREG(status.st_mode) || S_ISLNK(status.st_mode);
}

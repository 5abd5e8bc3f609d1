#include "model/catalogue_reader.h"

#include <sys/stat.h>

#include <cstring>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "text/text.h"
#include "text/xml_attribute.h"

namespace {

// Only element nodes are matched. The document type node, entity
// declarations and entity references carry names too, and the latter two
// are no elements: reading attributes or children of them as if they were
// would read the wrong structures.
bool IsElement(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
         strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The path elements hold their text in a CDATA section that must be their
// very first child; anything else leaves `path` as it was.
void ReadCdataPath(const xmlNode* element, std::wstring* path) {
  const xmlNode* first = element->children;
  if (first == nullptr || first->type != XML_CDATA_SECTION_NODE) return;
  const char* text = first->content ? reinterpret_cast<const char*>(first->content) : "";
  *path = WidenBytes(text);
}

struct ValueElement {
  const char* name;
  std::wstring ReferenceDevice::*field;
};

const ValueElement kValueElements[] = {
    {"type", &ReferenceDevice::type},         {"device_id", &ReferenceDevice::device_id},
    {"model", &ReferenceDevice::model},       {"firmware", &ReferenceDevice::firmware},
    {"bios", &ReferenceDevice::bios},         {"boot", &ReferenceDevice::boot},
    {"duration", &ReferenceDevice::duration},
};

// One `device` element; a value element given twice keeps the last value.
ReferenceDevice ReadDevice(const xmlNode* device) {
  ReferenceDevice record;
  for (xmlNode* child = device->children; child != nullptr; child = child->next) {
    for (const ValueElement& value : kValueElements) {
      if (!IsElement(child, value.name)) continue;
      record.*value.field = GetXmlAttribute(child, "value");
      // The flag follows the bios value that is kept.
      if (value.field == &ReferenceDevice::bios) record.biosFlag = record.bios.empty() ? 0 : 2;
    }
  }
  return record;
}

void ReadDevices(const xmlNode* devices, std::vector<ReferenceDevice>* list) {
  for (const xmlNode* child = devices->children; child != nullptr; child = child->next) {
    if (IsElement(child, "device")) list->push_back(ReadDevice(child));
  }
}

}  // namespace

bool ReadCatalogue(ReferenceCatalogue* catalogue) {
  return ReadCatalogueFile("reference.xml", catalogue);
}

bool ReadCatalogueFile(const char* fileName, ReferenceCatalogue* catalogue) {
  struct stat status;
  if (stat(fileName, &status) != 0) return false;

  xmlInitParser();
  xmlDocPtr document = xmlParseFile(fileName);
  if (document == nullptr) return false;

  // The catalogue element's children are walked in place of the top level;
  // the walk ends with them.
  const xmlNode* node = document->children;
  while (node != nullptr) {
    if (IsElement(node, "pelorus_fchba_reference")) {
      node = node->children;
      continue;
    }
    if (IsElement(node, "discovery_app_path")) {
      ReadCdataPath(node, &catalogue->discovery_app_path);
    } else if (IsElement(node, "installer_app_path")) {
      ReadCdataPath(node, &catalogue->installer_app_path);
    } else if (IsElement(node, "devices")) {
      ReadDevices(node, &catalogue->devices);
    }
    node = node->next;
  }

  xmlFreeDoc(document);
  xmlCleanupParser();
  return true;
}

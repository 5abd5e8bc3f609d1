/*
 * Looks an attribute up in the element's linked list by its local name; the element must not be
 * null.
 */
#include "text/xml_attribute.h"

#include <cstring>

#include "text/text.h"

std::wstring GetXmlAttribute(xmlNodePtr element, const char* name) {
  std::wstring value;
  for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
    if (attr->type != XML_ATTRIBUTE_NODE || attr->name == nullptr) continue;
    if (strcmp(reinterpret_cast<const char*>(attr->name), name) != 0) continue;
    const xmlNode* text = attr->children;
    const char* content =
        text && text->content ? reinterpret_cast<const char*>(text->content) : "";
    // The loop goes on, so among attributes sharing a local name the last one counts.
    value = WidenBytes(content);
  }
  return value;
}

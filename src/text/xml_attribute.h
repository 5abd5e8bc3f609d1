#ifndef FCHBA_TEXT_XML_ATTRIBUTE_H_
#define FCHBA_TEXT_XML_ATTRIBUTE_H_

#include <string>

#include <libxml/tree.h>

// The value of the element's attribute `name` (matched with case), widened
// byte for byte, or the empty text.
std::wstring GetXmlAttribute(xmlNodePtr element, const char* name);

#endif  // FCHBA_TEXT_XML_ATTRIBUTE_H_

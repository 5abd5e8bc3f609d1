/*
 * Parses small documents from memory with libxml2 and checks how an attribute of the root element
 * is looked up and widened.
 */
#include "text/xml_attribute.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

namespace {

std::wstring AttributeOfRoot(const char* document, const char* name) {
  xmlDocPtr doc = xmlReadMemory(document, static_cast<int>(strlen(document)), "t.xml", nullptr, 0);
  EXPECT_NE(nullptr, doc);
  // EXPECT does not stop the test, so this text, unlike the empty result for a missing attribute,
  // keeps a parse failure from passing.
  if (doc == nullptr) return L"<no document>";
  std::wstring value = GetXmlAttribute(xmlDocGetRootElement(doc), name);
  xmlFreeDoc(doc);
  return value;
}

TEST(GetXmlAttributeTest, MatchesNameWithCase) {
  EXPECT_EQ(L"LPe12002", AttributeOfRoot("<m model='LPe12002'/>", "model"));
  EXPECT_EQ(L"", AttributeOfRoot("<m model='LPe12002'/>", "Model"));
  EXPECT_EQ(L"", AttributeOfRoot("<m other='1'/>", "model"));
  EXPECT_EQ(L"", AttributeOfRoot("<m model=''/>", "model"));
  EXPECT_EQ(L"b", AttributeOfRoot("<m a='x' model='b' c='y'/>", "model"));
}

TEST(GetXmlAttributeTest, WidensUtf8ByteForByte) {
  // "é" arrives as two UTF-8 bytes and becomes two characters.
  std::wstring value = AttributeOfRoot("<m v='\xC3\xA9'/>", "v");
  ASSERT_EQ(2u, value.size());
  // The byte widens with its sign: 0xC3 is 195, giving 195 - 256 = -61.
  EXPECT_EQ(static_cast<wchar_t>(static_cast<signed char>(0xC3)), value[0]);
}

}  // namespace

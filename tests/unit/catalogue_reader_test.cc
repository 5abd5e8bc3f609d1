/*
 * Checks how catalogue XML becomes a ReferenceCatalogue. Most cases are rows of a table: the text
 * is written to a file in a temporary directory, read with ReadCatalogueFile, and flattened by
 * Describe, so that one string comparison covers both paths, the device order and every printed
 * field. Further tests read reference.xml through the working directory, show that repeated reads
 * append, and load a file of about 50 MB. The fixture makes a new directory for each test and
 * removes it afterwards.
 */
#include "model/catalogue_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The whole catalogue on one line of text, so a table can state it.
std::wstring Describe(const ReferenceCatalogue& catalogue) {
  // Fields stand in the order type, device_id, model, firmware, bios, boot, duration, biosFlag,
  // with seven bars between them. An unset text leaves its place empty, so a device without any
  // values reads [|||||||2].
  std::wstring out = L"discovery=" + catalogue.discovery_app_path +
                     L" installer=" + catalogue.installer_app_path;
  for (const ReferenceDevice& d : catalogue.devices) {
    out += L" [" + d.type + L"|" + d.device_id + L"|" + d.model + L"|" + d.firmware + L"|" +
           d.bios + L"|" + d.boot + L"|" + d.duration + L"|" + std::to_wstring(d.biosFlag) + L"]";
  }
  return out;
}

void WriteFile(const fs::path& path, const std::string& content) {
  // Opening truncates, so a shorter case leaves no tail of the one before. The stream closes on
  // return, which puts the content in the file before the reader opens it.
  std::ofstream file(path, std::ios::binary);
  file << content;
}

std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// The blanks inside the second CDATA section must survive. The second device gives its values in
// another order, has a comment between them and text inside an element, and leaves out most
// values; none of this may shift a value into the wrong field.
const char kIndented[] = R"(<?xml version="1.0"?>
<pelorus_fchba_reference>
  <discovery_app_path><![CDATA[./discover]]></discovery_app_path>
  <installer_app_path><![CDATA[ ./install me ]]></installer_app_path>
  <devices>
    <device>
      <type value="FC"/>
      <device_id value="1657.0013.1657.0014"/>
      <model value="Model A"/>
      <firmware value="3.2.3.0"/>
      <bios value="3.2.3.0"/>
      <boot value="1.0"/>
      <duration value="120"/>
    </device>
    <device>
      <!-- a comment among the values -->
      <model value="Model B">text is ignored</model>
      <device_id value="10DF.E200.10DF.E201"/>
    </device>
  </devices>
</pelorus_fchba_reference>
)";

// The same content as kIndented without the whitespace between elements, so both must give
// kBothForms. A reader that counted on whitespace nodes between elements would fail on one of the
// two.
const char kOneLine[] =
    R"(<pelorus_fchba_reference><discovery_app_path><![CDATA[./discover]]></discovery_app_path>)"
    R"(<installer_app_path><![CDATA[ ./install me ]]></installer_app_path><devices><device>)"
    R"(<type value="FC"/><device_id value="1657.0013.1657.0014"/><model value="Model A"/>)"
    R"(<firmware value="3.2.3.0"/><bios value="3.2.3.0"/><boot value="1.0"/>)"
    R"(<duration value="120"/></device><device><model value="Model B"/>)"
    R"(<device_id value="10DF.E200.10DF.E201"/></device></devices></pelorus_fchba_reference>)";

// Two blanks follow "install me": one belongs to the path, the other is the separator Describe
// puts before a device. The second device has no bios element and still gets the flag 2.
const wchar_t kBothForms[] =
    L"discovery=./discover installer= ./install me "
    L" [FC|1657.0013.1657.0014|Model A|3.2.3.0|3.2.3.0|1.0|120|2]"
    L" [|10DF.E200.10DF.E201|Model B|||||2]";

// Entity declarations and references carry element-like names; a walk
// that took them for elements would read the declarations' fields.
const char kDocumentType[] = R"(<?xml version="1.0"?>
<!DOCTYPE pelorus_fchba_reference [
<!ENTITY device "<a/>">
<!ENTITY type "x">
<!ENTITY devices "&device;">
]>
<pelorus_fchba_reference>&devices;<devices><device>&device;<type value="real"/></device></devices></pelorus_fchba_reference>
)";

class CatalogueReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/catalogue_reader.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(CatalogueReaderTest, ReadsFixtures) {
  // The rows that need care: a path is taken only if CDATA is the element's first child, so
  // leading whitespace or plain text leaves it empty. Of repeated elements the last wins, also for
  // biosFlag: "5.0" followed by an empty bios gives 0, while an absent bios gives 2. The document
  // element's name does not decide success, yet devices under an unknown one are not taken,
  // whereas a document element that is itself named devices is read.
  struct Case {
    const char* name;
    std::string xml;
    bool ok;
    std::wstring catalogue;
  } cases[] = {
      {"indented", kIndented, true, kBothForms},
      {"one line", kOneLine, true, kBothForms},
      {"CDATA only as the very first child",
       "<pelorus_fchba_reference><discovery_app_path>\n  <![CDATA[x]]></discovery_app_path>"
       "<installer_app_path>plain</installer_app_path></pelorus_fchba_reference>",
       true, L"discovery= installer="},
      {"later path element overwrites",
       "<pelorus_fchba_reference><discovery_app_path><![CDATA[a]]></discovery_app_path>"
       "<discovery_app_path><![CDATA[b]]></discovery_app_path></pelorus_fchba_reference>",
       true, L"discovery=b installer="},
      {"two devices elements in file order",
       "<pelorus_fchba_reference>"
       "<devices><device><model value='1'/></device><device><model value='2'/></device></devices>"
       "<devices><device><model value='3'/></device><device><model value='4'/></device></devices>"
       "</pelorus_fchba_reference>",
       true,
       L"discovery= installer= [||1|||||2] [||2|||||2] [||3|||||2] [||4|||||2]"},
      {"bios empty, absent, set, given twice",
       "<pelorus_fchba_reference><devices>"
       "<device><bios value=''/></device>"
       "<device/>"
       "<device><bios value='1.2.3.4'/></device>"
       "<device><bios/><bios value='5.0'/><type value='a'/><type value='b'/></device>"
       "<device><bios value='5.0'/><bios value=''/></device>"
       "</devices></pelorus_fchba_reference>",
       true,
       L"discovery= installer= [|||||||0] [|||||||2] [||||1.2.3.4|||2] [b||||5.0|||2]"
       L" [|||||||0]"},
      {"names differing in case and misplaced elements are ignored",
       "<pelorus_fchba_reference><DEVICES><device><model value='x'/></device></DEVICES>"
       "<devices><Device><model value='x'/></Device><model value='x'/>"
       "<device><MODEL value='x'/><model VALUE='y'/></device></devices>"
       "<device><model value='x'/></device>"
       "<Discovery_App_Path><![CDATA[x]]></Discovery_App_Path></pelorus_fchba_reference>",
       true, L"discovery= installer= [|||||||2]"},
      {"empty document element", "<pelorus_fchba_reference/>", true, L"discovery= installer="},
      {"document element with another name",
       "<catalogue><devices><device><model value='x'/></device></devices></catalogue>", true,
       L"discovery= installer="},
      {"document element named devices",
       "<devices><device><model value='x'/></device></devices>", true,
       L"discovery= installer= [||x|||||2]"},
      {"document type with entities", kDocumentType, true, L"discovery= installer= [real|||||||2]"},
      {"not well-formed", "<pelorus_fchba_reference><devices></pelorus_fchba_reference>", false,
       L"discovery= installer="},
      {"no document element", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", false,
       L"discovery= installer="},
      {"empty file", "", false, L"discovery= installer="},
      {"nested 10000 levels deep",
       "<pelorus_fchba_reference>" + Repeat("<devices>", 10000) + Repeat("</devices>", 10000) +
           "</pelorus_fchba_reference>",
       false, L"discovery= installer="},
  };
  fs::path path = dir_ / "catalogue.xml";
  for (const Case& c : cases) {
    WriteFile(path, c.xml);
    // A new catalogue for each case, because reading appends to what is already there.
    ReferenceCatalogue catalogue;
    EXPECT_EQ(c.ok, ReadCatalogueFile(path.c_str(), &catalogue)) << c.name;
    // Compared for failed reads too: in these cases a file that is refused leaves the catalogue
    // empty.
    EXPECT_EQ(c.catalogue, Describe(catalogue)) << c.name;
  }
}

TEST_F(CatalogueReaderTest, ReadsReferenceXmlOfTheWorkingDirectoryAndAppends) {
  // The working directory belongs to the whole process, so it is saved here and put back before
  // TearDown deletes dir_.
  fs::path previous = fs::current_path();
  fs::current_path(dir_);
  ReferenceCatalogue catalogue;
  // There is no reference.xml yet. The checks up to the restore are EXPECT and not ASSERT, since
  // an early return would leave later tests in a deleted directory.
  EXPECT_FALSE(ReadCatalogue(&catalogue));

  WriteFile(dir_ / "reference.xml", kOneLine);
  EXPECT_TRUE(ReadCatalogue(&catalogue));
  EXPECT_TRUE(ReadCatalogue(&catalogue));
  fs::current_path(previous);
  // Two devices from each of the two successful reads; the failed first read added nothing.
  EXPECT_EQ(4u, catalogue.devices.size());
}

TEST_F(CatalogueReaderTest, LargeFileIsRead) {
  // Long values keep the node count, and so the run time, small.
  const std::string device = "<device><model value='Model A'/><boot value='" +
                             std::string(8192, 'b') + "'/></device>\n";
  // One device text is 8250 bytes, so 52428800 / 8250 gives 6355 devices. The product 50 * 1024 *
  // 1024 still fits in an int.
  const int count = 50 * 1024 * 1024 / static_cast<int>(device.size());
  WriteFile(dir_ / "large.xml",
            "<pelorus_fchba_reference><devices>\n" + Repeat(device, count) +
                "</devices></pelorus_fchba_reference>\n");
  ReferenceCatalogue catalogue;
  ASSERT_TRUE(ReadCatalogueFile((dir_ / "large.xml").c_str(), &catalogue));
  // Must stop the test on a mismatch, because back() on an empty vector is undefined.
  ASSERT_EQ(static_cast<size_t>(count), catalogue.devices.size());
  EXPECT_EQ(L"Model A", catalogue.devices.back().model);
}

}  // namespace

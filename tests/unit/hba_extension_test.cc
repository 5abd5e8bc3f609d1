/*
 * Checks how a Fibre Channel adapter gets its subsystem id and PCI location from the TESKFC_
 * functions of a vendor library. Tests put simulated libraries with .conf files in a temporary
 * directory, then drive FcHbaMRA or call the lookup, read and search functions directly. The first
 * way reads through the library that already serves the adapter; the second searches a list of
 * paths per vendor family, with the adapter's library freed before and loaded again after. The
 * simulated libraries log their calls, so the order of calls is checked along with the values.
 */
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "hba/fc_hba_adapter.h"
#include "hba/fc_hba_mra.h"
#include "hba/hba_library.h"
#include "hba/vendor_extension.h"
#include "hba_sim_fixture.h"

namespace {

// Text and byte form of one node WWN. The extension adapter is matched by this value, so a change
// to one constant has to be made in the other too.
const char kWwn[] = "20:00:00:e0:8b:0a:1b:2c";
const HBA_WWN kNodeWwn = {{0x20, 0x00, 0x00, 0xe0, 0x8b, 0x0a, 0x1b, 0x2c}};

// An adapter as the HBA API library reports it, with `more` adapter keys.
std::string HbaAdapter(const std::string& name, const std::string& more = "") {
  // 0x00011111 is the id an adapter keeps when no extension read succeeds. `more` goes in front of
  // [port] so that its keys still belong to the adapter.
  return "[adapter]\nname=" + name + "\nnode_wwn=" + kWwn +
         "\nvendor_specific_id=0x00011111\n" + more + "[port]\n";
}

// An adapter as an extension library reports it.
std::string ExtensionAdapter(const std::string& name, const std::string& wwn,
                             const std::string& device, const std::string& bus) {
  // Vendor and device are joined into one 32-bit id with the device in the upper half: device 0022
  // with vendor 1657 is expected as 0x00221657. The bus is hexadecimal text, so "0b" is expected
  // as 0x0b.
  return "[adapter]\nname=" + name + "\nnode_wwn=" + wwn +
         "\nsubsystem_vendor=1657\nsubsystem_device=" + device + "\npci_bus=" + bus +
         "\npci_function=1\npci_domain=2\n";
}

TEST(HbaVendorFamilyTest, ChosenByCaseSensitiveSubstrings) {
  struct Row {
    const char* name;
    VendorFamily family;
  };
  // "sim-qlogic-Emulex" holds both substrings and shows that qlogic wins. "QLogic-QLE2562" and
  // "emulex-0" differ from the substrings only in case and therefore end in the bfa family, which
  // also takes names that match nothing.
  const Row rows[] = {
      {"qlogic-sim-0", kFamilyQLogic}, {"sim-qlogic-Emulex", kFamilyQLogic},
      {"Emulex-LPe12002", kFamilyEmulex}, {"QLogic-QLE2562", kFamilyBfa},
      {"emulex-0", kFamilyBfa},          {"brocade-1860", kFamilyBfa},
  };
  for (const Row& row : rows) EXPECT_EQ(row.family, ChooseVendorFamily(row.name)) << row.name;
}

class HbaExtensionTest : public HbaTest {
 protected:
  // The HBA API library `file` with `conf` is the one the test's hba.conf
  // names; the MRA loads it.
  void UseHba(const std::string& file, const std::string& conf) {
    // Has to run before an FcHbaMRA is constructed, because the MRA has already loaded the
    // configured library when its constructor returns. The record key makes the library log its
    // calls to hba.calls.
    std::string lib = dir.Library(file, "record=" + dir.Path("hba.calls") + "\n" + conf);
    HbaUseConfigFileForTesting(dir.Write("hba.conf", "lib\t" + lib + "\n").c_str());
  }

  uint32_t id = 0x00011111;
  uint8_t bus = 0;
  uint8_t function = 0;
  uint8_t domain = 0;
  char message[kExtensionMessageSize] = {};
};

// The return value tells only whether the path names the family's own library; whether the entry
// point was found is told by the status, 0 or 1. On a return of 0 neither status nor text is
// written.
TEST_F(HbaExtensionTest, FindLibraryExtensionChecksTheFamilysLibrary) {
  std::string own = dir.Library("libqlsdm.so", "");
  // The directory differs but the file name stays libqlsdm.so, so the family check passes and the
  // missing symbol alone makes the lookup fail.
  std::string lacking =
      dir.Library("lacking/libqlsdm.so", "", "libsimhba_no_teskfc_GetAdapterAttributes2.so");
  void* ownHandle = dlopen(own.c_str(), RTLD_LAZY);
  void* lackingHandle = dlopen(lacking.c_str(), RTLD_LAZY);
  struct Row {
    const char* name;
    std::string path;
    void* library;
    int result;
    int32_t status;
    const char* message;
  };
  // Path and handle are independent arguments. The Emulex and brocade rows pass a path that need
  // not exist together with ownHandle, since the path is judged as text and the symbol is looked
  // up in the handle.
  const std::vector<Row> rows = {
      {"qlogic-0", own, ownHandle, 1, 0, "dlsym for TESKFC_GetAdapterAttributes2 success!"},
      {"qlogic-0", own, nullptr, 1, 1, "libHandle is NULL; cannot dlsym"},
      {"qlogic-0", lacking, lackingHandle, 1, 1,
       "unable to dlsym for TESKFC_GetAdapterAttributes2"},
      {"Emulex-0", "/usr/lib/libemsdm.so", ownHandle, 1, 0,
       "dlsym for TESKFC_GetAdapterAttributes2 success!"},
      {"brocade-0", "/usr/lib/bfahbaapi.so", ownHandle, 1, 0,
       "dlsym for TESKFC_GetAdapterAttributes2 success!"},
      {"Emulex-0", own, ownHandle, 0, -9, ""},
      {"QLogic-0", own, ownHandle, 0, -9, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.path);
    // No outcome uses -9, so finding it afterwards proves that the status was left alone.
    int32_t status = -9;
    char text[kExtensionMessageSize] = {};
    EXPECT_EQ(row.result, FindLibraryExtension(row.name, row.path.c_str(), row.library, text,
                                               &status));
    EXPECT_EQ(row.status, status);
    EXPECT_STREQ(row.message, text);
  }
  dlclose(ownHandle);
  dlclose(lackingHandle);
}

// The family's library as hba.conf names it, also in a multiarch directory
// under the vendor's own file name.
class HbaExtensionOwnLibraryTest : public HbaExtensionTest,
                                   public ::testing::WithParamInterface<const char*> {};

// The second name has a suffix before .so, so the family check must accept more than the exact
// file name libqlsdm.so.
INSTANTIATE_TEST_SUITE_P(Paths, HbaExtensionOwnLibraryTest,
                         ::testing::Values("lib64/libqlsdm.so",
                                           "lib/x86_64-linux-gnu/libqlsdm-x86_64.so"));

TEST_P(HbaExtensionOwnLibraryTest, FirstWayReadsThroughTheAdaptersOwnLibrary) {
  UseHba(GetParam(), HbaAdapter("qlogic-sim-0",
                                "subsystem_vendor=1657\nsubsystem_device=0022\n"
                                "pci_bus=0b\npci_function=1\npci_domain=3\n"));
  FcHbaMRA mra;
  int32_t status = -1;
  std::unique_ptr<FcHbaAdapter> adapter = mra.GetFirstAdapter(&status);
  ASSERT_NE(nullptr, adapter);
  EXPECT_EQ(0, status);
  // 0x0022 in the upper half and 0x1657 in the lower replace the 0x00011111 that the standard
  // attributes gave.
  EXPECT_EQ(0x00221657u, adapter->vendorSpecificId());
  EXPECT_EQ(0x0b, adapter->pciBus());
  EXPECT_EQ(1, adapter->pciFunction());
  EXPECT_EQ(3, adapter->pciDomain());
  // No unload, no reload; opened and closed once more for the read.
  std::vector<std::string> expected = {
      "RegisterLibrary",          "GetVersion",
      "LoadLibrary",              "OpenAdapter qlogic-sim-0",
      "GetAdapterAttributes 1",   "GetAdapterPortAttributes 1 0",
      "GetPortStatistics 1 0",    "CloseAdapter 1",
      "OpenAdapter qlogic-sim-0", "TESKFC_GetAdapterAttributes2 1",
      "CloseAdapter 1"};
  EXPECT_EQ(expected, dir.Calls("hba.calls"));
}

TEST_F(HbaExtensionTest, FirstWayFailureLeavesTheAdapterAlone) {
  // The configuration still holds a subsystem vendor and a bus, so a failed read that let part of
  // its data through would show up in the id or the bus below.
  UseHba("libqlsdm.so", "fail=teskfc_attributes\n" +
                            HbaAdapter("qlogic-sim-0", "subsystem_vendor=1657\npci_bus=0b\n"));
  FcHbaMRA mra;
  int32_t status = -1;
  std::unique_ptr<FcHbaAdapter> adapter = mra.GetFirstAdapter(&status);
  EXPECT_EQ(0x00011111u, adapter->vendorSpecificId());
  EXPECT_EQ(0, adapter->pciBus());

  // The same read by hand, for its message.
  HBA_HANDLE handle = HbaOpenAdapter("qlogic-sim-0");
  char path[kHbaSlotPathSize];
  void* library = HbaGetAdapterLibrary(0, path);
  // The lookup comes before the read because ReadLibraryExtension is passed the open handle but no
  // library or entry point.
  FindLibraryExtension("qlogic-sim-0", path, library, message, &status);
  EXPECT_EQ(kExtensionReadFailed,
            ReadLibraryExtension(kNodeWwn, &id, &bus, &function, &domain, message, handle));
  EXPECT_STREQ("fail to read adapter attribs: handle used is 0x1: retStatus is 0xc", message);
  HbaCloseAdapter(handle);
}

TEST_F(HbaExtensionTest, SecondWaySearchesTheFamilysPathsInOrderAndReloads) {
  // hbasim.so is no family's library name, so the first way does not apply and the search begins.
  UseHba("hbasim.so", HbaAdapter("qlogic-sim-0"));
  // ext-0 misses the WWN by its last byte, ext-1 matches, and ext-2 matches as well but comes too
  // late. Each has its own device and bus, so the values read tell which adapter was used.
  std::string found = dir.Library(
      "second/libqlsdm.so",
      "record=" + dir.Path("ext.calls") + "\n" +
          ExtensionAdapter("ext-0", "20:00:00:e0:8b:0a:1b:2d", "0010", "1") +
          ExtensionAdapter("ext-1", kWwn, "0022", "0b") +
          ExtensionAdapter("ext-2", kWwn, "0033", "0c"));
  std::string later =
      dir.Library("third/libqlsdm.so", ExtensionAdapter("later", kWwn, "0044", "0d"));
  // The first path is never created, which makes the search go on to the second. Had the third
  // been used, the id would be 0x00441657.
  SetExtensionPathsForTesting(kFamilyQLogic, {dir.Path("first/libqlsdm.so"), found, later});

  FcHbaMRA mra;
  int32_t status = -1;
  std::unique_ptr<FcHbaAdapter> adapter = mra.GetFirstAdapter(&status);
  ASSERT_NE(nullptr, adapter);
  EXPECT_EQ(0x00221657u, adapter->vendorSpecificId());
  EXPECT_EQ(0x0b, adapter->pciBus());
  EXPECT_EQ(1, adapter->pciFunction());
  EXPECT_EQ(2, adapter->pciDomain());

  // The third adapter is never opened.
  std::vector<std::string> extension = {
      "TESKFC_LoadLibrary",      "TESKFC_GetAdapterName 0",        "TESKFC_OpenAdapter ext-0",
      "TESKFC_GetAdapterAttributes2 1", "TESKFC_CloseAdapter 1",   "TESKFC_GetAdapterName 1",
      "TESKFC_OpenAdapter ext-1", "TESKFC_GetAdapterAttributes2 2", "TESKFC_CloseAdapter 2",
      "TESKFC_FreeLibrary"};
  EXPECT_EQ(extension, dir.Calls("ext.calls"));
  std::vector<std::string> hba = dir.Calls("hba.calls");
  // The last five calls enclose the search: the adapter is closed and its library freed before it,
  // then the library is registered and loaded again.
  std::vector<std::string> tail(hba.end() - 5, hba.end());
  std::vector<std::string> reload = {"CloseAdapter 1", "FreeLibrary", "RegisterLibrary",
                                     "GetVersion", "LoadLibrary"};
  EXPECT_EQ(reload, tail);
  EXPECT_EQ(1, HbaSlotForTesting(0).state);
}

TEST_F(HbaExtensionTest, SecondWayReloadsAlsoWhenNoExtensionLoads) {
  UseHba("hbasim.so", HbaAdapter("qlogic-sim-0"));
  SetExtensionPathsForTesting(kFamilyQLogic, {dir.Path("a.so"), dir.Path("b.so")});
  FcHbaMRA mra;
  int32_t status = -1;
  std::unique_ptr<FcHbaAdapter> adapter = mra.GetFirstAdapter(&status);
  EXPECT_EQ(0x00011111u, adapter->vendorSpecificId());
  // Neither path exists, yet the log still ends with a load: the reload does not depend on the
  // search having found anything.
  EXPECT_EQ("LoadLibrary", dir.Calls("hba.calls").back());
  EXPECT_EQ(1, HbaSlotForTesting(0).state);
}

TEST_F(HbaExtensionTest, SearchResultsAndMessages) {
  struct Row {
    const char* what;
    const char* adapterName;
    std::string conf;
    std::string variant;  // empty: no library at the family's path
    int32_t result;
    std::string message;
  };
  const std::string match = ExtensionAdapter("ext-0", kWwn, "0022", "0b");
  // Differs from the adapter's node WWN only in the last byte.
  const std::string nearly = ExtensionAdapter("ext-0", "20:00:00:e0:8b:0a:1b:2d", "0022", "0b");
  // In the "no extension adapter" row the WWN does match, but extension=no hides the adapter from
  // the extension, so the outcome is the same as for a wrong WWN.
  std::vector<Row> rows = {
      {"match", "qlogic-0", match, "libsimhba.so", kExtensionFound, "pass"},
      {"no qlogic library", "qlogic-0", "", "", kExtensionNotLoaded, "unable to load qlsdm"},
      {"no emulex library", "Emulex-0", "", "", kExtensionNotLoaded, "unable to load emsdm"},
      {"no bfa library", "bfa-0", "", "", kExtensionNotLoaded, "unable to load bfahbaapi"},
      {"attributes fail", "qlogic-0", "fail=teskfc_attributes\n" + match, "libsimhba.so",
       kExtensionReadFailed, "fail to read adapter attribs, adapterHandle 0x1, retStatus 0xc"},
      {"open fails", "qlogic-0", "fail=teskfc_open\n" + match, "libsimhba.so", kExtensionOpenFailed,
       "fail to open adapter"},
      {"name fails", "qlogic-0", "fail=teskfc_name\n" + match, "libsimhba.so", kExtensionNameFailed,
       "fail to get adapter number"},
      {"last byte differs", "qlogic-0", nearly, "libsimhba.so", kExtensionNoMatch,
       "could not find WWNN match"},
      {"no extension adapter", "qlogic-0", "[adapter]\nextension=no\nnode_wwn=" +
                                               std::string(kWwn) + "\n",
       "libsimhba.so", kExtensionNoMatch, "could not find WWNN match"},
      {"load fails", "qlogic-0", "fail=teskfc_load\n" + match, "libsimhba.so", kExtensionLoadFailed,
       "fail to load library"},
  };
  // Each variant lacks one of the seven entry points. Lacking a single one ends the search, even
  // where the others would have been enough to find the match.
  for (const char* entry : {"LoadLibrary", "GetNumberOfAdapters", "GetAdapterName", "OpenAdapter",
                            "GetAdapterAttributes2", "CloseAdapter", "FreeLibrary"}) {
    rows.push_back({entry, "qlogic-0", match, std::string("libsimhba_no_teskfc_") + entry + ".so",
                    kExtensionEntryMissing, std::string("unable to dlsym for TESKFC_") + entry});
  }

  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A directory of its own per row: a library once loaded stays known by
    // its path.
    std::string file = "ext" + std::to_string(n++) + "/lib.so";
    std::string path = dir.Path(file);
    if (!row.variant.empty()) {
      dir.Library(file, "record=" + path + ".calls\n" + row.conf, row.variant);
    }
    VendorFamily family = ChooseVendorFamily(row.adapterName);
    SetExtensionPathsForTesting(family, {path});
    char name[kExtensionNameBufferSize] = {};
    strcpy(name, row.adapterName);
    uint32_t id = 0x00011111;
    uint8_t bus = 0, function = 0, domain = 0;
    EXPECT_EQ(row.result,
              SearchExtensionLibrary(kNodeWwn, name, &id, &bus, &function, &domain, message));
    EXPECT_EQ(row.message, message);
    // The outputs change together on success and keep their starting values on every failure.
    EXPECT_EQ(row.result == 0 ? 0x00221657u : 0x00011111u, id);
    EXPECT_EQ(row.result == 0 ? 0x0b : 0, bus);
    EXPECT_EQ(row.result == 0 ? 1 : 0, function);
    EXPECT_EQ(row.result == 0 ? 2 : 0, domain);
    // The extension's own release is called whenever its load succeeded.
    std::vector<std::string> calls = dir.Calls(file + ".calls");
    // These three results mean that the extension's own load did not succeed, so its release must
    // be absent from the end of the log. A log that was never written reads as empty.
    bool loaded = row.result != kExtensionNotLoaded && row.result != kExtensionEntryMissing &&
                  row.result != kExtensionLoadFailed;
    EXPECT_EQ(loaded, !calls.empty() && calls.back() == "TESKFC_FreeLibrary");
    SetExtensionPathsForTesting(family, {});
  }
}

TEST_F(HbaExtensionTest, AdaptersAreHandedOutOneByOne) {
  // The bfahbaapi family, read through the adapter's own library.
  std::string hbaConf = "record=" + dir.Path("hba.calls") + "\n";
  hbaConf += "[adapter]\nname=bfa-0\n[port]\n";
  hbaConf += "[adapter]\nname=bfa-1\nfail=attributes\n";
  std::string lib = dir.Library("bfahbaapi.so", hbaConf);
  HbaUseConfigFileForTesting(dir.Write("hba.conf", "bfa\t" + lib + "\n").c_str());

  FcHbaMRA mra;
  EXPECT_TRUE(mra.loaded());
  ASSERT_EQ(2u, mra.adapterCount());
  int32_t status = -1;
  std::unique_ptr<FcHbaAdapter> first = mra.GetFirstAdapter(&status);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(0u, first->index());
  EXPECT_EQ(0, status);
  // The previous adapter gives the position to go on from: after index 0 comes index 1.
  std::unique_ptr<FcHbaAdapter> second = mra.GetNextAdapter(*first, &status);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(1u, second->index());
  EXPECT_EQ("bfa-1", second->name());
  EXPECT_EQ(1, status);  // handed out all the same
  // Running past the last adapter returns null and does not write the status, so the 7 survives.
  status = 7;
  EXPECT_EQ(nullptr, mra.GetNextAdapter(*second, &status));
  EXPECT_EQ(7, status);
}

TEST_F(HbaExtensionTest, NoConfigFileGivesNoAdapters) {
  HbaUseConfigFileForTesting(dir.Path("absent.conf").c_str());
  FcHbaMRA mra;
  EXPECT_FALSE(mra.loaded());
  EXPECT_EQ(0u, mra.adapterCount());
  int32_t status = -1;
  EXPECT_EQ(nullptr, mra.GetFirstAdapter(&status));
  // Here the status is written: finding no adapters at all turns the -1 into 0 and is not reported
  // as an error.
  EXPECT_EQ(0, status);
}

}  // namespace

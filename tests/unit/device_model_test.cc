/*
 * Checks the parts of CBaseCmp that tie adapters, catalogue and discovered devices together. An
 * adapter's two identity texts become a dotted key, FindModelIndex looks such a key up in the
 * catalogue, and SummarizeActions reduces the action words of all devices to one number. The
 * fixture's helpers append straight to the component's lists, so within a test the entries add up
 * and later checks see the earlier ones as well.
 */
#include <gtest/gtest.h>

#include "model/actions.h"
#include "base/base_cmp.h"
#include "test_support.h"
#include "text/text.h"

namespace {

class DeviceModelTest : public ::testing::Test {
 protected:
  DeviceModelTest() : component_(log_.path()) {}

  void AddAdapter(const char* pci, const char* subsystem) {
    component_.adapters.push_back(AdapterWithIdentity(pci, subsystem));
  }
  void AddCatalogueDevice(const wchar_t* deviceId) {
    ReferenceDevice device;
    device.device_id = deviceId;
    component_.catalogue.devices.push_back(device);
  }
  void AddDeviceWithActions(std::initializer_list<const wchar_t*> actions) {
    DeviceRecord device;
    for (const wchar_t* action : actions) {
      FirmwareItem item;
      item.action = action;
      device.fw_items.push_back(item);
    }
    component_.discoveryInfo.devices.push_back(device);
  }

  // Declared before component_, which is constructed from its path; members are initialised in
  // this order.
  TestLog log_;
  CBaseCmp component_;
};

TEST_F(DeviceModelTest, BuildsDeviceKeyFromIdentityTexts) {
  // The two texts are joined first, with N/A in any case counted as empty, and then split into
  // groups of four. Groups can therefore cross the seam: "abc" and "de" give "abcd.e". No dot
  // follows the last group, even when it is full.
  struct {
    const char* pci;
    const char* subsystem;
    const wchar_t* key;
  } cases[] = {
      {"1a2b3c4d", "5e6f7a8b", L"1a2b.3c4d.5e6f.7a8b"},
      {"N/A", "5e6f7a8b", L"5e6f.7a8b"},
      {"n/a", "5e6f7a8b", L"5e6f.7a8b"},
      {"1a2b3c4d", "N/a", L"1a2b.3c4d"},
      {"N/A", "N/A", L""},
      {"1a2b3c4d5e", "6f7a8b9c0d", L"1a2b.3c4d.5e6f.7a8b.9c0d"},
      {"ab", "cd", L"abcd"},
      {"abc", "de", L"abcd.e"},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    // Adapters pile up over the loop, so the one just added has index i.
    AddAdapter(cases[i].pci, cases[i].subsystem);
    EXPECT_EQ(cases[i].key, component_.BuildDeviceKey(i)) << cases[i].pci << cases[i].subsystem;
  }
}

TEST_F(DeviceModelTest, DeviceKeyStopsAtFieldEndWithoutNul) {
  AdapterRecord record;
  // Fills the field to its last byte, so there is no NUL to stop at and only the field's size can
  // end the copy.
  memset(record.pciIdentity, 'a', sizeof(record.pciIdentity));
  CopyToField("1111", record.subsystemIdentity, sizeof(record.subsystemIdentity));
  component_.adapters.push_back(record);
  std::wstring key = component_.BuildDeviceKey(0);
  // 256 + 4 characters, a dot after every full group but the last.
  EXPECT_EQ(260u + 64u, key.size());
  EXPECT_EQ(L"aaaa.1111", key.substr(key.size() - 9));
}

TEST_F(DeviceModelTest, FindModelIndexIgnoresCaseAndTakesFirstMatch) {
  AddCatalogueDevice(L"1657.0013.1657.0022");
  AddCatalogueDevice(L"1A2B.3C4D.5E6F.7A8B");
  AddCatalogueDevice(L"1a2b.3C4d.5e6f.7a8b");
  AddCatalogueDevice(L"");
  // Entries 1 and 2 both match when case is ignored, and the lower index wins. The whole text must
  // match: the first half of a key finds nothing, and an empty key finds only the empty entry.
  EXPECT_EQ(1, component_.FindModelIndex(L"1a2b.3c4d.5e6f.7a8b"));
  EXPECT_EQ(0, component_.FindModelIndex(L"1657.0013.1657.0022"));
  EXPECT_EQ(-1, component_.FindModelIndex(L"1a2b.3c4d"));
  EXPECT_EQ(3, component_.FindModelIndex(L""));
}

TEST_F(DeviceModelTest, FindModelIndexOnEmptyCatalogue) {
  EXPECT_EQ(-1, component_.FindModelIndex(L""));
}

// The result is 0 for nothing to do or unknown words, 2 for rewrite, 4 for downgrade and 1 for
// upgrade. It follows rank and not order: downgrade outranks the rewrite added before it, and an
// upgrade in the last device outranks them all.
TEST_F(DeviceModelTest, SummarizesActionsWithUpgradeFirst) {
  EXPECT_EQ(0, component_.SummarizeActions());
  AddDeviceWithActions({L"unknown"});
  EXPECT_EQ(0, component_.SummarizeActions());
  AddDeviceWithActions({L"rewrite"});
  EXPECT_EQ(2, component_.SummarizeActions());
  AddDeviceWithActions({L"downgrade"});
  EXPECT_EQ(4, component_.SummarizeActions());
  // Words are compared exactly.
  AddDeviceWithActions({L"Upgrade", L"upgrade "});
  EXPECT_EQ(4, component_.SummarizeActions());
  AddDeviceWithActions({L"rewrite", L"upgrade"});
  EXPECT_EQ(1, component_.SummarizeActions());
  EXPECT_TRUE(component_.HasDevices());
}

TEST_F(DeviceModelTest, ActionWordsFollowComparison) {
  EXPECT_EQ(L"rewrite", ActionForComparison(0));
  EXPECT_EQ(L"upgrade", ActionForComparison(1));
  EXPECT_EQ(L"downgrade", ActionForComparison(-1));
  // A result outside -1, 0 and 1 must not turn into a flashing action.
  EXPECT_EQ(L"unknown", ActionForComparison(2));
}

TEST_F(DeviceModelTest, UpperCaseCopyChangesOnlyAsciiLetters) {
  EXPECT_EQ(L"MODEL-A1", component_.UpperCaseCopy(L"model-a1"));
  EXPECT_EQ(L"", component_.UpperCaseCopy(L""));
}

TEST_F(DeviceModelTest, BaseOperationsDoNothing) {
  // The base class returns the text as it came, blanks and prefix included.
  EXPECT_EQ(L" v.1 x", component_.NormalizeVersion(L" v.1 x"));
  component_.EvaluateUpdates();
  EXPECT_FALSE(component_.HasDevices());
  EXPECT_EQ(0, component_.PrepareFlashKit());
  EXPECT_EQ(0, component_.Flash());
}

}  // namespace

/*
 * Checks how raw vendor library data becomes adapter and port objects. The first tests feed text
 * fields and counters in directly; the rest load a simulated library whose answers and failures
 * come from a text configuration. An FcHbaAdapter refers to an enumerated adapter by index, and
 * Refresh fills it and its ports from the library, so loading and enumeration must come first.
 * Results are checked through the getters and, in places, the library's record of calls.
 */
#include <cstring>
#include <string>
#include <vector>

#include "hba/attribute_text.h"
#include "hba/fc_hba_adapter.h"
#include "hba/fc_hba_port.h"
#include "hba/hba_library.h"
#include "hba_sim_fixture.h"

namespace {

// Runs of spaces shrink to one, then trailing spaces, control characters and bytes from 0x7e up
// are cut, sparing the first character. So ~ (0x7e) goes but } (0x7d) stays, and two spaces leave
// one.
TEST(HbaAttributeTextTest, TidiesTrailingJunkAndSpaceRuns) {
  struct Row {
    std::string in;
    std::string out;
  };
  const std::vector<Row> rows = {
      {"SN123   ", "SN123"},
      {"Dual  port   HBA", "Dual port HBA"},
      {"  lead", " lead"},
      {"QLogic~", "QLogic"},
      {"ver}", "ver}"},
      {"v1\t\r\n\x7f\x80\xff", "v1"},
      {"a\t\tb", "a\t\tb"},  // only spaces are merged
      {" ", " "},
      {"  ", " "},
      {"~", "~"},  // the first character always stays
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    char field[64] = {};
    memcpy(field, row.in.data(), row.in.size());
    TidyAttributeText(field, sizeof(field));
    EXPECT_EQ(row.out, std::string(field));
    for (size_t i = row.out.size(); i < sizeof(field); ++i) ASSERT_EQ('\0', field[i]);
  }
}

TEST(HbaAttributeTextTest, FullFieldWithoutNulStaysInside) {
  char guarded[8] = {'a', ' ', ' ', 'b', ' ', ' ', 'G', 'G'};
  TidyAttributeText(guarded, 6);
  // Only six bytes belong to the field, so both G's must survive. The explicit length keeps the
  // comparison going past the NULs.
  EXPECT_EQ(std::string("a b\0\0\0GG", 8), std::string(guarded, 8));
  char full[4] = {'a', 'b', 'c', 'd'};
  TidyAttributeText(full, sizeof(full));
  EXPECT_EQ("abcd", std::string(full, 4));
}

// Lays the values over the struct in field order. The list needs at least 15 values, 120 bytes, or
// memcpy reads past its end.
HBA_PORTSTATISTICS Statistics(std::vector<HBA_INT64> values) {
  HBA_PORTSTATISTICS statistics;
  memcpy(&statistics, values.data(), sizeof(statistics));
  return statistics;
}

// A counter of -1 means the library does not support it, and the earlier value stays. The second
// fill therefore changes only counter 1, from 2 to 20; any other counter i still holds i + 1.
TEST(HbaPortTest, UnsupportedCountersKeepTheirValue) {
  FcHbaPort port;
  EXPECT_EQ("00:00:00:00:00:00:00:00", port.PortWwnText());
  EXPECT_EQ("Undefined", port.portSymbolicName());
  port.FillFromStatistics(Statistics({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  port.FillFromStatistics(Statistics({-1, 20, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
  for (int i = 0; i < HBA_PORTSTATISTICS_COUNTERS; ++i) EXPECT_EQ(i == 1 ? 20 : i + 1, port.statistic(i));
  EXPECT_EQ(15, port.invalidCrcCount());

  HBA_PORTATTRIBUTES attributes = {};
  HBA_WWN wwn = {{0x21, 0, 0, 0xe0, 0x8b, 0x0a, 0x1b, 0x2c}};
  attributes.PortWWN = wwn;
  attributes.PortActiveFc4Types.bits[2] = 1;
  attributes.PortSupportedFc4Types.bits[3] = 1;
  memset(attributes.OSDeviceName, 'd', sizeof(attributes.OSDeviceName));  // no NUL
  port.FillFromAttributes(attributes, 3);
  // Taken after both kinds of fill, so the copy must carry attributes and counters alike; txFrames
  // is still the 20 from the statistics.
  FcHbaPort copy(port);
  EXPECT_EQ("21:00:00:E0:8B:0A:1B:2C", copy.PortWwnText());
  EXPECT_EQ(3u, copy.portIndex());
  EXPECT_EQ(1, copy.portActiveFc4Types().bits[2]);
  EXPECT_EQ(1, copy.portSupportedFc4Types().bits[3]);
  EXPECT_EQ(std::string(256, 'd'), copy.osDeviceName());
  EXPECT_EQ(20, copy.txFrames());
}

class HbaAdapterTest : public HbaTest {
 protected:
  // Loads one library with `conf` and lists its adapters.
  void Load(const std::string& conf) {
    std::string lib = dir.Library("lib.so", "record=" + dir.Path("calls") + "\n" + conf);
    HbaLoadLibrariesFrom(dir.Write("hba.conf", "lib\t" + lib + "\n").c_str());
    HbaEnumerateAdapters();
  }
};

// One unreadable port makes Refresh return 1 but does not stop it: the second port is stored at
// position 0 with its library index 1, and numberOfPorts still reports 2.
TEST_F(HbaAdapterTest, RefreshStoresAttributesAndPorts) {
  Load(
      "[adapter]\n"
      "name=qlogic-sim-0\n"
      "node_wwn=20:00:00:e0:8b:0a:1b:2c\n"
      "manufacturer=QLogic~\n"
      "serial_number=SN123   \n"
      "model=QLE2562  \n"
      "model_description=Dual  port   HBA\n"
      "hardware_version= \n"
      "driver_version=8.04  \n"
      "option_rom_version=3.28 \n"
      "firmware_version=  \n"
      "node_symbolic_name=node  x \n"
      "driver_name=qla2xxx\n"
      "vendor_specific_id=0x00221657\n"
      "number_of_ports=2\n"
      "[port]\n"
      "fail=attributes\n"
      "[port]\n"
      "port_wwn=21:00:00:e0:8b:0a:1b:2c\n"
      "port_fc_id=0x010200\n"
      "port_symbolic_name=port 1\n"
      "speed=2\n"
      "statistics=10,20,30,40,50,60,70,80,90,100,110,120,130,-1,150\n");
  FcHbaAdapter adapter;
  EXPECT_EQ("Undefined", adapter.model());
  EXPECT_EQ("Undefined", adapter.name());
  adapter.set_index(0);
  EXPECT_EQ(1, adapter.Refresh());  // the first port could not be read

  EXPECT_EQ("qlogic-sim-0", adapter.name());
  EXPECT_EQ("20:00:00:E0:8B:0A:1B:2C", adapter.NodeWwnText());
  EXPECT_EQ("QLogic", adapter.manufacturer());
  EXPECT_EQ("SN123", adapter.serialNumber());
  // Tidying covers some fields only: model, driver version and node name keep their blanks, while
  // serial number and option ROM version lose them.
  EXPECT_EQ("QLE2562  ", adapter.model());
  EXPECT_EQ("Dual port HBA", adapter.modelDescription());
  EXPECT_EQ(" ", adapter.hardwareVersion());
  EXPECT_EQ("8.04  ", adapter.driverVersion());
  EXPECT_EQ("3.28", adapter.optionRomVersion());
  EXPECT_EQ(" ", adapter.firmwareVersion());
  EXPECT_EQ("node  x ", adapter.nodeSymbolicName());
  EXPECT_EQ("qla2xxx", adapter.driverName());
  EXPECT_EQ(0x00221657u, adapter.vendorSpecificId());
  EXPECT_EQ(2u, adapter.numberOfPorts());

  ASSERT_EQ(1u, adapter.ports().size());
  const FcHbaPort& port = adapter.ports()[0];
  EXPECT_EQ(1u, port.portIndex());
  EXPECT_EQ("21:00:00:E0:8B:0A:1B:2C", port.PortWwnText());
  EXPECT_EQ(0x010200u, port.portFcId());
  EXPECT_EQ("port 1", port.portSymbolicName());
  EXPECT_EQ(2u, port.portSpeed());
  EXPECT_EQ(10, port.secondsSinceLastReset());
  EXPECT_EQ(0, port.invalidTxWordCount());
  EXPECT_EQ(150, port.invalidCrcCount());

  // No statistics are asked for port 0 after its attributes failed, and the adapter is still
  // closed at the end.
  std::vector<std::string> expected = {
      "RegisterLibrary",           "GetVersion",
      "LoadLibrary",               "OpenAdapter qlogic-sim-0",
      "GetAdapterAttributes 1",    "GetAdapterPortAttributes 1 0",
      "GetAdapterPortAttributes 1 1", "GetPortStatistics 1 1",
      "CloseAdapter 1"};
  EXPECT_EQ(expected, dir.Calls("calls"));
}

// The name comes from the enumerated table, so it survives a failed open, but an index past the
// table yields none. Only an adapter that was opened is closed.
TEST_F(HbaAdapterTest, FailedQueriesLeaveTheDefaults) {
  struct Row {
    const char* what;
    std::string conf;
    HBA_UINT32 index;
    const char* name;
    bool closed;
  };
  const std::vector<Row> rows = {
      {"index past the table", "[adapter]\nname=a\n", 1, "Undefined", false},
      {"open fails", "[adapter]\nname=a\nfail=open\n", 0, "a", false},
      {"attributes fail", "[adapter]\nname=a\nfail=attributes\n", 0, "a", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Reset();
    Load(row.conf + "model=M\n[port]\n");
    {
      FcHbaAdapter adapter;
      adapter.set_index(row.index);
      EXPECT_EQ(1, adapter.Refresh());
      EXPECT_EQ(row.name, adapter.name());
      EXPECT_EQ("Undefined", adapter.model());
      EXPECT_EQ(0u, adapter.numberOfPorts());
      EXPECT_TRUE(adapter.ports().empty());
      // Read while the adapter lives: its destructor frees the libraries, which would add
      // FreeLibrary after CloseAdapter.
      std::vector<std::string> calls = dir.Calls("calls");
      EXPECT_EQ(row.closed, calls.back() == "CloseAdapter 1");
    }
    // Removed after the adapter is gone, so its FreeLibrary entry does not reach the next row.
    std::remove(dir.Path("calls").c_str());
  }
}

// Unlike failed attributes, failed statistics do not drop the port. The configured ones would show
// if a counter had been stored anyway.
TEST_F(HbaAdapterTest, FailedStatisticsKeepThePortWithZeroCounters) {
  Load("[adapter]\nname=a\n[port]\nstatistics=1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\nfail=statistics\n");
  FcHbaAdapter adapter;
  EXPECT_EQ(1, adapter.Refresh());
  ASSERT_EQ(1u, adapter.ports().size());
  EXPECT_EQ(0, adapter.ports()[0].txFrames());
}

TEST_F(HbaAdapterTest, TextsFillingTheirArraysAreCut) {
  Load("[adapter]\nname=a\nfill_texts=yes\nmodel=M\nmanufacturer=Maker\nserial_number=S \n[port]\n");
  FcHbaAdapter adapter;
  EXPECT_EQ(0, adapter.Refresh());
  EXPECT_EQ(std::string(256, 'M'), adapter.model());
  // Maker repeated 13 times is 65 characters, cut to the 64 of the array, so the text ends in
  // Make.
  std::string maker;
  while (maker.size() < 64) maker += "Maker";
  EXPECT_EQ(maker.substr(0, 64), adapter.manufacturer());
  std::string serial;
  while (serial.size() < 64) serial += "S ";
  EXPECT_EQ(serial.substr(0, 63), adapter.serialNumber());  // tidied: the last blank goes
  EXPECT_EQ(256u, adapter.driverName().size());
  ASSERT_EQ(1u, adapter.ports().size());
  EXPECT_EQ(std::string(256, 'X'), adapter.ports()[0].osDeviceName());
}

// Destruction alone does it; no Refresh has run.
TEST_F(HbaAdapterTest, DestroyingAnAdapterFreesTheLibraries) {
  Load("[adapter]\nname=a\n");
  { FcHbaAdapter adapter; }
  EXPECT_EQ(2, HbaSlotForTesting(0).state);
  EXPECT_EQ("FreeLibrary", dir.Calls("calls").back());
}

}  // namespace

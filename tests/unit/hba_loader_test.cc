/*
 * Checks the loader that turns hba.conf lines into library slots, numbers the adapters of the
 * usable libraries and forwards calls to them. A typical test copies simulated libraries into a
 * temporary directory, writes hba.conf, loads it, enumerates the adapters and then inspects slots,
 * names or handles. Enumeration comes after loading, because it is what fills the adapter
 * numbering. Slots and adapters are kept in process-wide tables, so the fixture clears them around
 * each test, and a test that needs a fresh start halfway resets them itself.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hba/hba_library.h"
#include "hba_sim_fixture.h"

namespace {

// Names run from prefix0 up to prefix(count-1). The sections have no [port], so these adapters
// have no ports to query.
std::string Adapters(int count, const std::string& prefix) {
  std::string conf;
  for (int i = 0; i < count; ++i) conf += "[adapter]\nname=" + prefix + std::to_string(i) + "\n";
  return conf;
}

class HbaLoaderTest : public HbaTest {};

TEST_F(HbaLoaderTest, ConfigLinesTakeSlotsInFileOrder) {
  // A row with takesSlot false must not use up a slot number: the next row that takes one gets the
  // number it would have had without it.
  struct Row {
    std::string line;
    bool takesSlot;
    std::string name;
    std::string path;
  };
  const std::string longPath = "/" + std::string(300, 'p');
  // The rows show where name and path part: "a b", a tab and a path give the name "a b", while
  // "emx /usr/lib64/libemsdm.so" has no tab and parts at the space. Further blanks before the path
  // are skipped. 18 rows take a slot; new rows have to keep that number below 32, the size of the
  // table, with one slot left for the final check.
  const std::vector<Row> rows = {
      {"# comment\tqla /x.so", false, "", ""},
      {"", false, "", ""},
      {"qla\t/usr/lib/libqlsdm.so", true, "qla", "/usr/lib/libqlsdm.so"},
      {"emx /usr/lib64/libemsdm.so", true, "emx", "/usr/lib64/libemsdm.so"},
      {"a b\t/lib/x.so", true, "a b", "/lib/x.so"},
      // Every character up to the first blank or control character is kept.
      {"foo\t/usr/lib/libfoo-2.so", true, "foo", "/usr/lib/libfoo-2.so"},
      {"multiarch\t/usr/lib/x86_64-linux-gnu/libfchba-none.so.2", true, "multiarch",
       "/usr/lib/x86_64-linux-gnu/libfchba-none.so.2"},
      {"ql /usr/lib64/libqlsdm-x86_64.so", true, "ql", "/usr/lib64/libqlsdm-x86_64.so"},
      {"plus\t/opt/lib/libc++-hba.so", true, "plus", "/opt/lib/libc++-hba.so"},
      {"dash\t-2.so", true, "dash", "-2.so"},
      {"high\t/lib/\xC3\xA9t\xE9.so", true, "high", "/lib/\xC3\xA9t\xE9.so"},
      {"cr\t/lib/cr.so\r", true, "cr", "/lib/cr.so"},
      {" lead\t \t /lib/lead.so # tail", true, " lead", "/lib/lead.so"},
      {"tab\t/lib/tab.so\tcomment", true, "tab", "/lib/tab.so"},
      {"ctl\t/lib/a\001b.so", true, "ctl", "/lib/a"},
      {"del\t/lib/a\177b.so", true, "del", "/lib/a"},
      {"nosep", false, "", ""},
      {"blanks\t \t ", false, "", ""},
      {"\t/lib/noname.so", false, "", ""},
      // Cut after the emptiness test: a slot with an empty path.
      {"empty\t\r", true, "empty", ""},
      {"empty2\t\x1B/lib/esc.so", true, "empty2", ""},
      // Too long for their fields: cut to fit.
      {std::string(100, 'N') + "\t/lib/n.so", true, std::string(63, 'N'), "/lib/n.so"},
      {"long\t" + longPath, true, "long", longPath.substr(0, 255)},
  };
  std::string conf;
  for (const Row& row : rows) conf += row.line + "\n";
  // The result 0 says that the file could be read, not that a library was loaded; the slots below
  // are all without one.
  ASSERT_EQ(0u, HbaLoadLibrariesFrom(dir.Write("hba.conf", conf).c_str()));

  HBA_UINT32 slot = 0;
  for (const Row& row : rows) {
    if (!row.takesSlot) continue;
    SCOPED_TRACE(row.line);
    HbaSlotView view = HbaSlotForTesting(slot++);
    EXPECT_EQ(row.name, view.name);
    EXPECT_EQ(row.path, view.path);
    // This holds as long as none of the listed paths exists as a library on the machine that runs
    // the test.
    EXPECT_EQ(nullptr, view.library);
    EXPECT_EQ(0, view.state);
  }
  // The slot after the last expected one is unused, which proves that no skipped line took a slot.
  EXPECT_STREQ("", HbaSlotForTesting(slot).name);
}

TEST_F(HbaLoaderTest, MissingConfigFileLoadsNothing) {
  // An unreadable file is the case that gives 1. The tables stay empty and enumeration still
  // works, with a count of 0.
  EXPECT_EQ(1u, HbaLoadLibrariesFrom(dir.Path("absent.conf").c_str()));
  EXPECT_STREQ("", HbaSlotForTesting(0).name);
  EXPECT_EQ(0u, HbaEnumerateAdapters());
}

TEST_F(HbaLoaderTest, LongLineIsReadAsItsFirst511Characters) {
  std::string lib = dir.Library("lib.so", Adapters(1, "a"));
  // The long lines are built so that "lib" and its tab begin at character 512: "#" and 510 letters
  // make 511, as do the six characters of "long", tab and "/" with 505 letters. In the last row
  // the tab and path end exactly at 511, and only the newline is left over.
  struct Row {
    const char* what;
    std::string first;   // the long line
    const char* name;    // of slot 0
    const char* second;  // name of slot 1, "" when none
  };
  // The library's line hides in the part of each long line past 511
  // characters: it must never take a slot of its own.
  const Row rows[] = {
      {"comment of 600 characters", "#" + std::string(510, 'c') + "lib\t" + lib + std::string(60, 'c'),
       "after", ""},
      {"comment that ends where the buffer ends", "#" + std::string(510, 'c') + "lib\t" + lib, "after",
       ""},
      {"library line of 600 characters", "long\t/" + std::string(505, 'a') + "lib\t" + lib, "long",
       "after"},
      {"line of exactly 511 characters", "x\t/" + std::string(508, 'a'), "x", "after"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The tables outlive a row, so without this the slots of the previous row would still be in
    // place.
    HbaResetForTesting();
    dir.Write("hba.conf", row.first + "\nafter\t" + lib + "\n");
    HbaLoadLibrariesFrom(dir.Path("hba.conf").c_str());
    EXPECT_STREQ(row.name, HbaSlotForTesting(0).name);
    EXPECT_STREQ(row.second, HbaSlotForTesting(1).name);
    EXPECT_STREQ("", HbaSlotForTesting(2).name);
    // Only the line after the long one loads the library.
    ASSERT_EQ(1u, HbaEnumerateAdapters());
  }
}

TEST_F(HbaLoaderTest, PathThatIsNoRegularFileIsNotOpenedAndKeepsItsSlot) {
  std::string lib = dir.Library("lib.so", Adapters(1, "a"));
  std::string fifo = dir.Path("fifo.so");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  // The link checks that its target is judged: a loader that accepted a link without following it
  // would still open the FIFO.
  std::string linkToFifo = dir.Path("link-to-fifo.so");
  ASSERT_EQ(0, symlink(fifo.c_str(), linkToFifo.c_str()));
  // A FIFO would block the loader for good; the test would hang there.
  HbaLoadLibrariesFrom(dir.Write("hba.conf", "f\t" + fifo + "\nl\t" + linkToFifo + "\nd\t" +
                                                 dir.Path("") + "\nok\t" + lib + "\n")
                           .c_str());
  // Slots 0 to 2 are the FIFO, the link to it and the directory. State 0 with no library means
  // that opening was never tried or got nowhere.
  for (HBA_UINT32 slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(nullptr, HbaSlotForTesting(slot).library);
    EXPECT_EQ(0, HbaSlotForTesting(slot).state);
  }
  // Refused lines are not closed up, so the good library stays in the fourth slot.
  EXPECT_STREQ("ok", HbaSlotForTesting(3).name);
  EXPECT_EQ(1, HbaSlotForTesting(3).state);
  EXPECT_EQ(1u, HbaEnumerateAdapters());
}

TEST_F(HbaLoaderTest, LibrariesInstalledUnderNamesWithDashesAndPlusesLoad) {
  // As distributions and vendors install them; blanks and a comment follow
  // the second path.
  std::string multiarch =
      dir.Library("usr/lib/x86_64-linux-gnu/libhba-sim.so.2", Adapters(1, "multiarch-"));
  std::string plus = dir.Library("lib64/libqlsdm-x86_64+1.so", Adapters(1, "plus-"));
  // The carriage return of the first line and the blanks of the second each end a path. If either
  // were kept, the file would not be found and its library would not load.
  HbaLoadLibrariesFrom(
      dir.Write("hba.conf", "m\t" + multiarch + "\r\np\t" + plus + "  # second\n").c_str());

  EXPECT_EQ(multiarch, HbaSlotForTesting(0).path);
  EXPECT_EQ(plus, HbaSlotForTesting(1).path);
  ASSERT_EQ(2u, HbaEnumerateAdapters());
  const char* names[] = {"multiarch-0", "plus-0"};
  for (HBA_UINT32 i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(1, HbaSlotForTesting(i).state);
    char name[kHbaAdapterNameSize];
    ASSERT_EQ(0u, HbaGetAdapterName(i, name));
    EXPECT_STREQ(names[i], name);
  }
}

TEST_F(HbaLoaderTest, RegistrationDecidesWhetherASlotIsUsable) {
  // The state is 1 when the library registered and loaded, 2 when one of those steps was tried and
  // failed, and 0 when the needed function or handler is absent.
  struct Row {
    const char* conf;
    const char* variant;
    int32_t state;
  };
  const std::vector<Row> rows = {
      {"", "libsimhba.so", 1},
      {"fail=register\n", "libsimhba.so", 2},
      {"fail=getversion\n", "libsimhba.so", 2},
      {"fail=loadlibrary\n", "libsimhba.so", 2},
      // Without these handlers the slot stays as it was.
      {"omit=GetVersion\n", "libsimhba.so", 0},
      {"omit=LoadLibrary\n", "libsimhba.so", 0},
      {"", "libsimhba_no_register.so", 0},
  };
  std::string conf;
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string name = "lib" + std::to_string(i) + ".so";
    conf += "l" + std::to_string(i) + "\t" +
            dir.Library(name, std::string(rows[i].conf) + Adapters(1, name), rows[i].variant) +
            "\n";
  }
  conf += "missing\t" + dir.Path("missing.so") + "\n";
  HbaLoadLibrariesFrom(dir.Write("hba.conf", conf).c_str());

  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].state, HbaSlotForTesting(i).state);
    // The library stays open in its slot whatever its state, so a non-null handle does not mean
    // that the slot is usable. The missing file checked below has no handle at all.
    EXPECT_NE(nullptr, HbaSlotForTesting(i).library);
  }
  EXPECT_EQ(0, HbaSlotForTesting(rows.size()).state);
  EXPECT_EQ(nullptr, HbaSlotForTesting(rows.size()).library);
  // Only the usable library contributes its adapter.
  ASSERT_EQ(1u, HbaEnumerateAdapters());
  char name[kHbaAdapterNameSize];
  ASSERT_EQ(0u, HbaGetAdapterName(0, name));
  // The prefix is the file name "lib0.so" and the adapter's number 0 follows it.
  EXPECT_STREQ("lib0.so0", name);
}

TEST_F(HbaLoaderTest, AdaptersAreNumberedLibraryByLibrary) {
  std::string first = dir.Library("first.so", Adapters(2, "first-"));
  std::string broken = dir.Library("broken.so", "fail=register\n" + Adapters(2, "broken-"));
  std::string second = dir.Library("second.so", Adapters(2, "second-"));
  HbaLoadLibrariesFrom(
      dir.Write("hba.conf", "a\t" + first + "\nb\t" + broken + "\nc\t" + second + "\n").c_str());

  ASSERT_EQ(4u, HbaEnumerateAdapters());
  const char* names[] = {"first-0", "first-1", "second-0", "second-1"};
  // The broken library keeps slot 1 but adds no adapters, so adapter 2 is the first of slot 2.
  // Adapter index and slot index are different numbers and must not be exchanged.
  const HBA_UINT32 slots[] = {0, 0, 2, 2};
  for (HBA_UINT32 i = 0; i < 4; ++i) {
    char name[kHbaAdapterNameSize];
    ASSERT_EQ(0u, HbaGetAdapterName(i, name));
    EXPECT_STREQ(names[i], name);
    EXPECT_EQ(slots[i], HbaAdapterSlotForTesting(i));
    char path[kHbaSlotPathSize];
    // Takes an adapter index, finds the slot behind it and returns that slot's library, with the
    // slot's path copied into the buffer.
    EXPECT_EQ(HbaSlotForTesting(slots[i]).library, HbaGetAdapterLibrary(i, path));
    EXPECT_STREQ(HbaSlotForTesting(slots[i]).path, path);
  }
  char name[kHbaAdapterNameSize];
  // Four adapters have the indexes 0 to 3, so 4 is the first one out of range.
  EXPECT_EQ(6u, HbaGetAdapterName(4, name));
  char path[kHbaSlotPathSize];
  EXPECT_EQ(nullptr, HbaGetAdapterLibrary(4, path));
  // The buffer starts out uninitialized, so an empty string shows that the failing call clears it.
  EXPECT_STREQ("", path);
}

TEST_F(HbaLoaderTest, TablesNeverGrowPastTheirSize) {
  // 32 lines that load nothing, then a library with adapters: its line is
  // the 33rd and is ignored.
  std::string conf;
  // Lines that fail to load still take slots, so these 32 fill the table from 0 to 31.
  for (int i = 0; i < 32; ++i) conf += "l" + std::to_string(i) + "\t/nonexistent.so\n";
  conf += "extra\t" + dir.Library("extra.so", Adapters(2, "extra-")) + "\n";
  HbaLoadLibrariesFrom(dir.Write("hba.conf", conf).c_str());
  EXPECT_STREQ("l31", HbaSlotForTesting(31).name);
  EXPECT_EQ(0u, HbaEnumerateAdapters());
  // The table is full at this point, and the second half needs all of its slots free.
  HbaResetForTesting();

  // 70 adapters in all.
  std::string many = dir.Library("many.so", Adapters(40, "many-"));
  std::string more = dir.Library("more.so", Adapters(30, "more-"));
  HbaLoadLibrariesFrom(dir.Write("hba2.conf", "m\t" + many + "\nn\t" + more + "\n").c_str());
  // Enumeration stops at 64 adapters: the first library gives 40, which leaves room for 24 of the
  // second. Index 63 is therefore number 63 - 40 = 23 of the second library.
  ASSERT_EQ(64u, HbaEnumerateAdapters());
  char name[kHbaAdapterNameSize];
  ASSERT_EQ(0u, HbaGetAdapterName(63, name));
  EXPECT_STREQ("more-23", name);
  EXPECT_EQ(6u, HbaGetAdapterName(64, name));
}

TEST_F(HbaLoaderTest, LongAdapterNamesAreCut) {
  std::string lib = dir.Library("lib.so", "[adapter]\nname=" + std::string(100, 'L') + "\n");
  HbaLoadLibrariesFrom(dir.Write("hba.conf", "a\t" + lib + "\n").c_str());
  ASSERT_EQ(1u, HbaEnumerateAdapters());
  char name[kHbaAdapterNameSize];
  ASSERT_EQ(0u, HbaGetAdapterName(0, name));
  // 100 characters are cut to 63, and the result still ends in a terminator.
  EXPECT_EQ(std::string(63, 'L'), name);
}

TEST_F(HbaLoaderTest, CombinedHandleCarriesSlotAndVendorHandle) {
  std::string first = dir.Library("first.so", Adapters(1, "first-"));
  // The adapter named "closed" exists but refuses to open, which separates a vendor failure from
  // an unknown name; both give the handle 0.
  std::string second = dir.Library(
      "second.so", Adapters(5, "second-") + "[adapter]\nname=closed\nfail=open\n");
  HbaLoadLibrariesFrom(dir.Write("hba.conf", "a\t" + first + "\nb\t" + second + "\n").c_str());
  HbaEnumerateAdapters();

  HBA_HANDLE handle = HbaOpenAdapter("second-4");
  // The slot is in the upper 16 bits and the vendor's handle in the lower: slot 1 and handle 5
  // give 1 << 16 | 5 = 0x10005. The simulated library gives its fifth adapter the handle 5.
  EXPECT_EQ(0x10005u, handle);
  HBA_UINT32 slot = 0;
  HBA_HANDLE vendor = 0;
  EXPECT_EQ(0u, HbaDecodeHandle(handle, &slot, &vendor));
  EXPECT_EQ(1u, slot);
  EXPECT_EQ(5u, vendor);
  // Slot 0 adds nothing to the upper half, so here the combined handle equals the vendor's.
  EXPECT_EQ(1u, HbaOpenAdapter("first-0"));
  EXPECT_EQ(0u, HbaOpenAdapter("second-"));  // exact names only
  EXPECT_EQ(0u, HbaOpenAdapter("Second-4"));
  EXPECT_EQ(0u, HbaOpenAdapter("closed"));
  // 32 is one past the last slot and gives 3, a handle that can never be right. Slot 2 further
  // down is within the table but empty, and gives 1.
  EXPECT_EQ(3u, HbaDecodeHandle(32u << 16 | 1, &slot, &vendor));
  EXPECT_EQ(3u, HbaDecodeHandle(0xFFFF0001u, &slot, &vendor));
  EXPECT_EQ(1u, HbaDecodeHandle(2u << 16 | 1, &slot, &vendor));  // slot never loaded
}

// Every forwarding operation, called with the combined handle 0x10005.
struct Forward {
  const char* handler;
  std::function<HBA_STATUS(HBA_HANDLE)> call;
  // The status the simulated library returns for an adapter without ports. It must come back
  // through the loader unchanged.
  HBA_STATUS simResult;
  // False for operations that return nothing. Their lambdas supply a constant 0, so a status for a
  // bad handle cannot be checked.
  bool hasResult = true;
};

// The lambdas run after this function has returned, so the structures they point to are static.
// `wwn` is an ordinary local and is captured by value for the same reason.
std::vector<Forward> Forwards() {
  static HBA_ADAPTERATTRIBUTES adapter;
  static HBA_PORTATTRIBUTES port;
  static HBA_PORTSTATISTICS statistics;
  static HBA_FCPTARGETMAPPING mapping;
  static HBA_FCPBINDING binding;
  static HBA_EVENTINFO events;
  static HBA_MGMTINFO info;
  static HBA_UINT32 size;
  static char buffer[64];
  HBA_WWN wwn = {};
  return {
      {"CloseAdapter", [](HBA_HANDLE h) { HbaCloseAdapter(h); return 0u; }, 0, false},
      {"GetAdapterAttributes", [](HBA_HANDLE h) { return HbaGetAdapterAttributes(h, &adapter); }, 0},
      {"GetAdapterPortAttributes",
       [](HBA_HANDLE h) { return HbaGetAdapterPortAttributes(h, 0, &port); }, 1},
      {"GetPortStatistics", [](HBA_HANDLE h) { return HbaGetPortStatistics(h, 0, &statistics); },
       1},
      {"GetDiscoveredPortAttributes",
       [](HBA_HANDLE h) { return HbaGetDiscoveredPortAttributes(h, 0, 0, &port); }, 2},
      {"GetPortAttributesByWWN",
       [wwn](HBA_HANDLE h) { return HbaGetPortAttributesByWWN(h, wwn, &port); }, 2},
      {"SendCTPassThru",
       [](HBA_HANDLE h) { return HbaSendCTPassThru(h, buffer, 8, buffer, 8); }, 2},
      {"RefreshInformation", [](HBA_HANDLE h) { HbaRefreshInformation(h); return 0u; }, 0, false},
      {"ResetStatistics", [](HBA_HANDLE h) { HbaResetStatistics(h, 0); return 0u; }, 0, false},
      {"GetFcpTargetMapping", [](HBA_HANDLE h) { return HbaGetFcpTargetMapping(h, &mapping); },
       2},
      {"GetFcpPersistentBinding",
       [](HBA_HANDLE h) { return HbaGetFcpPersistentBinding(h, &binding); }, 2},
      {"GetEventBuffer", [](HBA_HANDLE h) { return HbaGetEventBuffer(h, &events, &size); }, 2},
      {"SetRNIDMgmtInfo", [](HBA_HANDLE h) { return HbaSetRNIDMgmtInfo(h, info); }, 2},
      {"GetRNIDMgmtInfo", [](HBA_HANDLE h) { return HbaGetRNIDMgmtInfo(h, &info); }, 2},
      {"SendRNID",
       [wwn](HBA_HANDLE h) { return HbaSendRNID(h, wwn, NODE_WWN, buffer, &size); }, 2},
      {"SendScsiInquiry",
       [wwn](HBA_HANDLE h) {
         return HbaSendScsiInquiry(h, wwn, 0, 0, 0, buffer, 8, buffer, 8);
       },
       2},
      {"SendReportLUNs",
       [wwn](HBA_HANDLE h) { return HbaSendReportLUNs(h, wwn, buffer, 8, buffer, 8); }, 2},
      {"SendReadCapacity",
       [wwn](HBA_HANDLE h) { return HbaSendReadCapacity(h, wwn, 0, buffer, 8, buffer, 8); }, 2},
  };
}

TEST_F(HbaLoaderTest, ForwardingReachesTheSlotsHandlerWithTheVendorHandle) {
  std::string first = dir.Library("first.so", Adapters(1, "first-"));
  // Five adapters without ports, so that port queries fail with 1.
  std::string second =
      dir.Library("second.so", "record=" + dir.Path("calls") + "\n" + Adapters(5, "second-"));
  // The library under test is placed second on purpose: in slot 0 the combined and the vendor
  // handle would be equal, and passing on the wrong one would go unnoticed.
  HbaLoadLibrariesFrom(dir.Write("hba.conf", "a\t" + first + "\nb\t" + second + "\n").c_str());
  HbaEnumerateAdapters();
  ASSERT_EQ(0x10005u, HbaOpenAdapter("second-4"));

  // CloseAdapter is the first operation, yet the later ones still reach the library with the same
  // handle, which needs no open adapter behind it.
  for (const Forward& forward : Forwards()) {
    SCOPED_TRACE(forward.handler);
    EXPECT_EQ(forward.simResult, forward.call(0x10005));
    // The sim records the handler and the handle it was given first.
    std::string expected = std::string(forward.handler) + " 5";
    std::string last = dir.Calls("calls").back();
    EXPECT_EQ(expected, last.substr(0, expected.size()));
    // The prefix must be followed by the end of the line or a space, otherwise a handle of 50
    // would pass for 5.
    EXPECT_TRUE(last.size() == expected.size() || last[expected.size()] == ' ') << last;
    size_t calls = dir.Calls("calls").size();
    // Slot 32 lies outside the table, so the call has to be refused before it reaches a library;
    // the unchanged length of the log proves it.
    HBA_STATUS status = forward.call(32u << 16 | 5);
    if (forward.hasResult) {
      EXPECT_EQ(3u, status);
    }
    EXPECT_EQ(calls, dir.Calls("calls").size());
  }

  // Once freed, the slot answers 1 and the library is not called.
  HbaFreeLibraries();
  // Counted only after the release, because freeing the library adds a line of its own to the log.
  size_t calls = dir.Calls("calls").size();
  for (const Forward& forward : Forwards()) {
    SCOPED_TRACE(forward.handler);
    HBA_STATUS status = forward.call(0x10005);
    if (forward.hasResult) {
      EXPECT_EQ(1u, status);
    }
  }
  EXPECT_EQ(calls, dir.Calls("calls").size());
}

TEST_F(HbaLoaderTest, MissingHandlerIsNotCalledAndReportsSuccess) {
  std::string lib = dir.Library(
      "lib.so", "record=" + dir.Path("calls") + "\nomit=SendRNID,CloseAdapter\n" + Adapters(1, "a"));
  HbaLoadLibrariesFrom(dir.Write("hba.conf", "a\t" + lib + "\n").c_str());
  HbaEnumerateAdapters();
  HBA_HANDLE handle = HbaOpenAdapter("a0");
  ASSERT_EQ(1u, handle);
  size_t calls = dir.Calls("calls").size();
  HBA_WWN wwn = {};
  HBA_UINT32 size = 0;
  // The null buffer is never used, since no handler is there to receive it. The caller gets 0
  // although nothing was done.
  EXPECT_EQ(0u, HbaSendRNID(handle, wwn, NODE_WWN, nullptr, &size));
  HbaCloseAdapter(handle);
  EXPECT_EQ(calls, dir.Calls("calls").size());
}

TEST_F(HbaLoaderTest, ReloadRereadsTheSameFileIntoTheSameSlots) {
  std::string lib = dir.Library("lib.so", "record=" + dir.Path("calls") + "\n" + Adapters(1, "a"));
  // The line that cannot load holds slot 0, so the working library is in slot 1 both before and
  // after the reload.
  HbaLoadLibrariesFrom(dir.Write("hba.conf", "bad\t/nonexistent.so\nok\t" + lib + "\n").c_str());
  HbaEnumerateAdapters();
  HbaFreeLibraries();
  EXPECT_EQ(2, HbaSlotForTesting(1).state);
  EXPECT_EQ(nullptr, HbaSlotForTesting(1).library);
  // The adapter is still known by name, but its slot has no library now, so opening gives 0 and
  // leaves no line in the log.
  EXPECT_EQ(0u, HbaOpenAdapter("a0"));
  // Takes no path: the file given to the earlier load is read again.
  ASSERT_EQ(0u, HbaLoadLibraries());
  EXPECT_EQ(1, HbaSlotForTesting(1).state);
  // Opens without a new enumeration, so the adapter table has outlived the release. Slot 1 and
  // vendor handle 1 give 0x10001.
  EXPECT_EQ(0x10001u, HbaOpenAdapter("a0"));
  std::vector<std::string> expected = {"RegisterLibrary", "GetVersion",  "LoadLibrary",
                                       "FreeLibrary",     "RegisterLibrary", "GetVersion",
                                       "LoadLibrary",     "OpenAdapter a0"};
  EXPECT_EQ(expected, dir.Calls("calls"));
}

}  // namespace

// The capture command's own pieces: the record lines a capture child
// leaves (also cut short by a crash) and the anonymising of a capture.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "capture/anonymise.h"
#include "capture/hex_bytes.h"
#include "capture/record_lines.h"
#include "hba/hbaapi.h"

namespace {

// A child that crashed in the middle of writing its fourth record: the
// whole lines stand, the cut one is dropped.
TEST(CaptureRecordsTest, LinesBeforeACrashAreKept) {
  // Each record ends in a newline, and the last one has none. That missing newline is the only
  // sign that it was cut, since its hex "00ff" would decode by itself. Free-form values are hex,
  // so a NUL, tab or newline inside them cannot be taken for a separator. The explicit length 7
  // keeps the NUL and the 0xff that follow "qla-0".
  std::string records =
      "load\t1\t2\t0\tSendRNID,SendReadCapacity\n"
      "call\tGetAdapterName\t0\t-\t0\t" + HexBytes(std::string("qla-0\0\xff", 7)) + "\n"
      "ext-call\t" + HexBytes("/usr/lib/libqlsdm.so") + "\tTESKFC_OpenAdapter\t-\t" +
      HexBytes("qla-0") + "\t3\t-\n"
      "call\tGetAdapterAttributes\t3\t-\t0\t00ff";
  CapturedLibrary library;
  HostCapture capture;

  // One pass fills two targets: the load and call lines go to the library, the ext-call line to
  // the capture's extensions.
  ReadLibraryRecords(records, &library, &capture);

  EXPECT_EQ(library.outcome, LibraryOutcome::kRegistered);
  EXPECT_EQ(library.missingHandlers, (std::vector<std::string>{"SendRNID", "SendReadCapacity"}));
  // One call, not two: the cut GetAdapterAttributes record must leave no half-filled entry behind.
  ASSERT_EQ(library.calls.size(), 1u);
  EXPECT_EQ(library.calls[0].out, std::string("qla-0\0\xff", 7));
  ASSERT_EQ(capture.extensions.size(), 1u);
  EXPECT_EQ(capture.extensions[0].path, "/usr/lib/libqlsdm.so");
  ASSERT_EQ(capture.extensions[0].calls.size(), 1u);
  EXPECT_EQ(capture.extensions[0].calls[0].name, "qla-0");
  EXPECT_EQ(capture.extensions[0].calls[0].status, 3);
}

// Stores a structure as the raw bytes a captured call holds. The size is explicit because the
// structures contain NULs.
CapturedCall Call(const char* function, const void* record, size_t size) {
  CapturedCall call;
  call.function = function;
  call.out.assign(static_cast<const char*>(record), size);
  return call;
}

// An adapter and its port carry the same node WWN: both get the same
// replacement, which the extension's record and the kit's listing share
// too; the serial number keeps its length, the model stays.
TEST(AnonymiseTest, OneValueOneReplacementEverywhere) {
  const HBA_WWN node = {{0x20, 0x00, 0x00, 0xe0, 0x8b, 0x0a, 0x1b, 0x2c}};
  // Differs from the node WWN in the first byte only (0x21 against 0x20), so the replacement has
  // to be chosen by the whole eight bytes.
  const HBA_WWN port = {{0x21, 0x00, 0x00, 0xe0, 0x8b, 0x0a, 0x1b, 0x2c}};
  HBA_ADAPTERATTRIBUTES adapter;
  // The whole structure is later copied as bytes, so every field that is not set below must have a
  // defined value.
  memset(&adapter, 0, sizeof(adapter));
  adapter.NodeWWN = node;
  strcpy(adapter.SerialNumber, "RFD0912X");
  strcpy(adapter.Model, "QLE2562");
  HBA_PORTATTRIBUTES portRecord;
  memset(&portRecord, 0, sizeof(portRecord));
  portRecord.NodeWWN = node;
  portRecord.PortWWN = port;
  ExtendedAdapterAttributes extended;
  memset(&extended, 0, sizeof(extended));
  extended.attributes = adapter;

  HostCapture capture;
  capture.hostName = "hba-host-7.example.com";
  CapturedLibrary library;
  library.calls.push_back(Call("GetAdapterAttributes", &adapter, sizeof(adapter)));
  library.calls.push_back(Call("GetAdapterPortAttributes", &portRecord, sizeof(portRecord)));
  capture.libraries.push_back(library);
  CapturedExtension extension;
  extension.calls.push_back(Call("TESKFC_GetAdapterAttributes2", &extended, sizeof(extended)));
  capture.extensions.push_back(extension);
  // The same port WWN as in the port record, but as upper-case text with colons instead of eight
  // raw bytes. The host name is here too, inside a longer line.
  capture.package.kitListing = "HBA=QLE2562, Port WWN=21:00:00:E0:8B:0A:1B:2C on hba-host-7.example.com\n";

  Anonymise(&capture);

  HBA_ADAPTERATTRIBUTES adapterAfter;
  // Reads sizeof(adapterAfter) bytes back out of the string, so this relies on Anonymise keeping
  // each record at its full length.
  memcpy(&adapterAfter, capture.libraries[0].calls[0].out.data(), sizeof(adapterAfter));
  HBA_PORTATTRIBUTES portAfter;
  memcpy(&portAfter, capture.libraries[0].calls[1].out.data(), sizeof(portAfter));
  ExtendedAdapterAttributes extendedAfter;
  memcpy(&extendedAfter, capture.extensions[0].calls[0].out.data(), sizeof(extendedAfter));
  EXPECT_NE(memcmp(adapterAfter.NodeWWN.wwn, node.wwn, 8), 0);
  EXPECT_EQ(memcmp(portAfter.NodeWWN.wwn, adapterAfter.NodeWWN.wwn, 8), 0);
  EXPECT_EQ(memcmp(extendedAfter.attributes.NodeWWN.wwn, adapterAfter.NodeWWN.wwn, 8), 0);
  EXPECT_NE(memcmp(portAfter.PortWWN.wwn, port.wwn, 8), 0);
  // Two different originals must not end up with one shared replacement, or node and port could no
  // longer be told apart.
  EXPECT_NE(memcmp(portAfter.PortWWN.wwn, portAfter.NodeWWN.wwn, 8), 0);
  EXPECT_EQ(strlen(adapterAfter.SerialNumber), strlen("RFD0912X"));
  EXPECT_STRNE(adapterAfter.SerialNumber, "RFD0912X");
  EXPECT_STREQ(extendedAfter.attributes.SerialNumber, adapterAfter.SerialNumber);
  EXPECT_STREQ(adapterAfter.Model, "QLE2562");

  char portText[32];
  const unsigned char* w = portAfter.PortWWN.wwn;
  // Formats the replacement the way the listing writes it: eight pairs and seven colons make 23
  // characters, which fit in 32 with the NUL.
  snprintf(portText, sizeof(portText), "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", w[0], w[1], w[2],
           w[3], w[4], w[5], w[6], w[7]);
  // The full line is compared, so the text around the two replaced values must come through
  // unchanged.
  EXPECT_EQ(capture.package.kitListing,
            std::string("HBA=QLE2562, Port WWN=") + portText + " on anonymised-host\n");
  EXPECT_EQ(capture.hostName, "anonymised-host");
  EXPECT_TRUE(capture.anonymised);
}

}  // namespace

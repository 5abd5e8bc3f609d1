/*
 * Checks the XML document written from a DiscoveryInfo, byte for byte against stored files. The
 * tests call WriteDiscoveryDocument directly, or go through CBaseCmp, which takes the path from
 * the options given to UseOptions and writes its own discoveryInfo. They also cover paths that
 * cannot be written and names with special characters. TwoDevices supplies the common input, and
 * each test writes into its own temporary directory.
 */
#include "model/discovery_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/base_cmp.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// FCHBA_SOURCE_DIR has to be an absolute path, because PathIsTakenLiterally calls this after
// changing the working directory.
std::string Golden(const char* name) {
  return ReadFile((fs::path(FCHBA_SOURCE_DIR) / "tests/unit/testdata" / name).string());
}

FirmwareItem Item(const wchar_t* type, const wchar_t* firmware_id, const wchar_t* version,
                  const wchar_t* active_version, const wchar_t* action, const wchar_t* duration,
                  const wchar_t* message, const wchar_t* shared) {
  // Filled by position, so the parameters must keep the order of FirmwareItem's fields. All are
  // texts, and the compiler would not notice a swap.
  return FirmwareItem{type, firmware_id, version, active_version, action, duration, message, shared};
}

// The first model holds &, <, > and quotes to exercise escaping. The devices have one and two
// items, and several texts are empty, so the stored file also fixes how empty values are written.
DiscoveryInfo TwoDevices() {
  DiscoveryInfo info{L"FC", L"alt", L"3.2.1", L"reboot", {}};
  info.devices.push_back(DeviceRecord{
      L"1657.0013.1657.0014", L"Model A & <B> \"C\"", L"", L"",
      {Item(L"Boot BIOS ROM", L"", L"3.2.3.0", L"3.0.3.0", L"upgrade", L"120", L"", L"no")}});
  info.devices.push_back(DeviceRecord{
      L"10df.e200", L"LPe12002", L"4", L"1",
      {Item(L"Firmware", L"fw1", L"2.01a", L"2.01a", L"rewrite", L"60", L"msg", L""),
       Item(L"Boot BIOS ROM", L"", L"5.0", L"6.0", L"downgrade", L"", L"", L"no")}});
  return info;
}

class DiscoveryWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/discovery_writer.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(DiscoveryWriterTest, WritesTheDocumentByteForByte) {
  struct Case {
    const char* golden;
    DiscoveryInfo info;
  } cases[] = {
      // The longer document first: the shorter one must replace it whole.
      {"discovery_two_devices.xml", TwoDevices()},
      {"discovery_no_devices.xml", DiscoveryInfo{L"Fibre Channel HBA", L"", L"", L"", {}}},
  };
  fs::path path = dir_ / "discovery.xml";
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteDiscoveryDocument(c.info, path.string())) << c.golden;
    EXPECT_EQ(Golden(c.golden), ReadFile(path.string())) << c.golden;
  }
}

TEST_F(DiscoveryWriterTest, ValuesAreNarrowedByteForByte) {
  // Catalogue texts are widened one byte to one character; writing them
  // back must not turn such a character into something else.
  DiscoveryInfo info{L"a\u0142z", L"", L"", L"", {}};  // low byte of U+0142 is 'B'
  fs::path path = dir_ / "narrow.xml";
  ASSERT_TRUE(WriteDiscoveryDocument(info, path.string()));
  EXPECT_NE(ReadFile(path.string()).find("<type value=\"aBz\"/>"), std::string::npos);
}

TEST_F(DiscoveryWriterTest, UnwritablePathIsAFailureAndWritesNothing) {
  const fs::path missing = dir_ / "missing";
  // Three ways to fail: a parent directory that does not exist, an empty name, and a name that is
  // itself a directory.
  const std::string paths[] = {(missing / "discovery.xml").string(), "", dir_.string()};
  for (const std::string& path : paths) {
    EXPECT_FALSE(WriteDiscoveryDocument(TwoDevices(), path)) << path;
  }
  // The missing parent must not be created along the way.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(DiscoveryWriterTest, ComponentWritesItsDiscoveryInfoToItsPath) {
  CBaseCmp component((dir_ / "Component.log").string());
  component.discoveryInfo = TwoDevices();

  RunOptions options;
  options.discover = true;
  // Fails first on a missing directory. The second UseOptions then has to replace this path, and
  // the failed attempt must not spoil the later write.
  options.discoveryPath = (dir_ / "missing" / "out.xml").string();
  component.UseOptions(options);
  EXPECT_FALSE(component.WriteDiscoveryXml());

  options.discoveryPath = (dir_ / "out.xml").string();
  component.UseOptions(options);
  ASSERT_TRUE(component.WriteDiscoveryXml());
  EXPECT_EQ(Golden("discovery_two_devices.xml"), ReadFile(options.discoveryPath));
}

}  // namespace

namespace {

// The name on the command line is the file written, whatever characters
// it holds.
TEST_F(DiscoveryWriterTest, PathIsTakenLiterally) {
  // Relative names are needed here, as "-" would be no special name with a directory in front. The
  // working directory is put back before TearDown removes dir_.
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  // If the name were decoded like a URL, %41 would become A; many tools take "-" for standard
  // output.
  const std::string names[] = {"a%41b.xml", "-", "with blank.xml"};
  for (const std::string& name : names) {
    EXPECT_TRUE(WriteDiscoveryDocument(TwoDevices(), name)) << name;
    EXPECT_EQ(Golden("discovery_two_devices.xml"), ReadFile((dir_ / name).string())) << name;
  }
  fs::current_path(previous);
  // aAb.xml is the name that decoding a%41b.xml would have produced.
  EXPECT_FALSE(fs::exists(dir_ / "aAb.xml"));
}

}  // namespace

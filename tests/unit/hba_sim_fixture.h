// A throw-away directory with copies of the simulated vendor library and
// their .conf files, and a fixture that clears the process-wide HBA tables
// around every test.
#ifndef FCHBA_TESTS_UNIT_HBA_SIM_FIXTURE_H_
#define FCHBA_TESTS_UNIT_HBA_SIM_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hba/hba_library.h"
#include "hba/vendor_extension.h"

class SimDirectory {
 public:
  SimDirectory() {
    // No blanks: a path in hba.conf ends at the first one.
    char pattern[] = "/tmp/hbatest.XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~SimDirectory() { std::filesystem::remove_all(root_); }

  std::string Path(const std::string& name) const { return root_ + "/" + name; }

  std::string Write(const std::string& name, const std::string& content) const {
    std::string path = Path(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Copies the simulated library (or one of its variants) to `name` with
  // `conf` beside it, and returns the copy's path.
  std::string Library(const std::string& name, const std::string& conf,
                      const std::string& variant = "libsimhba.so") const {
    std::string path = Path(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(std::string(FCHBA_BINARY_DIR "/sim/hbalib/") + variant, path,
                               std::filesystem::copy_options::overwrite_existing);
    Write(name + ".conf", conf);
    return path;
  }

  // The lines a library with `record=Path(name)` appended.
  std::vector<std::string> Calls(const std::string& name) const {
    std::vector<std::string> lines;
    std::ifstream file(Path(name));
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string root_;
};

class HbaTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    HbaResetForTesting();
    ResetExtensionForTesting();
  }

  SimDirectory dir;
};

#endif  // FCHBA_TESTS_UNIT_HBA_SIM_FIXTURE_H_

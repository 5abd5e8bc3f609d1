// A component log in a fresh temporary directory, so unit tests never write
// the system log file.
#ifndef FCHBA_TESTS_UNIT_TEST_LOG_H_
#define FCHBA_TESTS_UNIT_TEST_LOG_H_

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

class TestLog {
 public:
  TestLog() {
    char dir[] = "/tmp/fchbalogXXXXXX";
    dir_ = mkdtemp(dir);
    path_ = dir_ + "/tesk/Component.log";
  }
  ~TestLog() {
    std::string command = "rm -rf '" + dir_ + "'";
    int ignored = system(command.c_str());
    (void)ignored;
  }
  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }
  std::string Content() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string dir_;
  std::string path_;
};

#endif  // FCHBA_TESTS_UNIT_TEST_LOG_H_

/*
 * Turns a PCI location and a pair of subsystem ids into the vendor and device id by running shell
 * pipelines over a sysfs tree. A find filtered by grep lists candidate directories,
 * SubsystemIdsMatch checks each in turn, and the first that passes has its vendor and device files
 * read. Any failure along the way, from no candidate to an unreadable id, ends in the same "N/A".
 */
#include "hba/pci_identity.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "os/run_command.h"
#include "text/text.h"

namespace {

const char kNotFound[] = "N/A";

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// A sysfs id line such as "0x1077"; false when it holds no hexadecimal
// number at all.
bool ParseHex(const std::string& line, unsigned long* value) {
  const char* start = line.c_str();
  char* end = nullptr;
  *value = strtoul(start, &end, 16);
  // strtoul leaves end at start when it converts nothing; the value alone could not tell that from
  // a real 0.
  return end != start;
}

// Whether both subsystem entries of `dir` hold one of the two ids.
bool SubsystemIdsMatch(const std::string& dir, uint16_t subsystemVendor,
                       uint16_t subsystemDevice) {
  // The directory comes from the file system: quoted, so that no name can
  // change what the command does.
  std::string quoted = ShellQuote(dir);
  // For 0x1077 and 0x02af this gives '1077|02af'. The quotes keep the shell from taking the bar as
  // a pipe.
  char ids[32];
  snprintf(ids, sizeof(ids), "'%.4x|%.4x'", subsystemVendor, subsystemDevice);
  std::string command = "cat " + quoted + "/subsystem_vendor " + quoted +
                        "/subsystem_device | grep -i -E " + ids + " | wc -l";
  std::vector<std::string> lines = SplitLines(RunCommand(command));
  // Each file contributes one line, so a count of 2 means that both matched.
  return !lines.empty() && atoi(lines[0].c_str()) == 2;
}

}  // namespace

std::string LookUpPciIdentity(uint8_t domain, uint8_t bus, uint8_t function,
                              uint16_t subsystemVendor, uint16_t subsystemDevice) {
  return LookUpPciIdentityUnder("/sys", domain, bus, function, subsystemVendor,
                                subsystemDevice);
}

std::string LookUpPciIdentityUnder(const std::string& root, uint8_t domain, uint8_t bus,
                                   uint8_t function, uint16_t subsystemVendor,
                                   uint16_t subsystemDevice) {
  char address[64];
  // Domain 0, bus 0x1a and function 1 give '0000:1a:\(\w\)*\.1'. The device number is not among
  // the inputs, so the pattern accepts any there, and the subsystem ids must settle which
  // candidate is meant.
  snprintf(address, sizeof(address), "'%.4x:%.2x:\\(\\w\\)*\\.%x'", domain, bus, function);
  std::string search =
      "find " + ShellQuote(root) + " -name subsystem_vendor | grep -i -e " + address;

  std::string found;
  bool foundAny = false;
  for (const std::string& line : SplitLines(RunCommand(search))) {
    std::string::size_type slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    std::string dir = line.substr(0, slash);
    if (!Exists(dir + "/subsystem_device") || !Exists(dir + "/vendor") ||
        !Exists(dir + "/device"))
      continue;
    if (SubsystemIdsMatch(dir, subsystemVendor, subsystemDevice)) {
      found = dir;
      foundAny = true;
      break;
    }
  }
  if (!foundAny) return kNotFound;

  std::string quoted = ShellQuote(found);
  std::vector<std::string> ids =
      SplitLines(RunCommand("cat " + quoted + "/vendor " + quoted + "/device"));
  unsigned long vendor = 0, device = 0;
  if (ids.size() < 2 || !ParseHex(ids[0], &vendor) || !ParseHex(ids[1], &device))
    return kNotFound;
  char identity[64];
  // Padding to four digits keeps the two halves separable: 0x1077 and 0x0005 become 10770005.
  snprintf(identity, sizeof(identity), "%.4lx%.4lx", vendor, device);
  return identity;
}

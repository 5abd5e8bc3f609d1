// The plain records of one run: what the package carries, what discovery
// found, and what was decided for each firmware item.
#ifndef FCHBA_MODEL_RECORDS_H_
#define FCHBA_MODEL_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

// One adapter found by the base discovery. Fixed-width, NUL-terminated
// narrow texts, zero-filled when created.
struct AdapterRecord {
  char nodeWwn[256] = {};
  char portWwn[256] = {};
  char pciIdentity[256] = {};
  char subsystemIdentity[256] = {};
  char driverVersion[512] = {};
  char firmwareVersion[256] = {};
  char optionRomVersion[256] = {};
  char model[256] = {};
};

// One adapter model the package supports (a `device` of reference.xml).
struct ReferenceDevice {
  std::wstring type;
  std::wstring device_id;
  std::wstring model;
  std::wstring firmware;
  std::wstring bios;
  std::wstring boot;
  std::wstring duration;
  // 2 unless the catalogue gives `bios` an empty value, then 0.
  int32_t biosFlag = 2;
};

// The content of reference.xml.
struct ReferenceCatalogue {
  std::wstring discovery_app_path;
  std::wstring installer_app_path;
  std::vector<ReferenceDevice> devices;
};

// One updatable image of an adapter and what was decided for it.
struct FirmwareItem {
  std::wstring type;
  std::wstring firmware_id;
  std::wstring version;
  std::wstring active_version;
  std::wstring action;
  std::wstring duration;
  std::wstring message;
  std::wstring shared;
};

// One supported installed adapter.
struct DeviceRecord {
  std::wstring device_id;
  std::wstring product_id;
  std::wstring busnumber;
  std::wstring funcnumber;
  std::vector<FirmwareItem> fw_items;
};

// The outcome of discovery and evaluation.
struct DiscoveryInfo {
  std::wstring type;
  std::wstring alt_name;
  std::wstring version;
  std::wstring takes_effect;
  std::vector<DeviceRecord> devices;
};

#endif  // FCHBA_MODEL_RECORDS_H_

#include "capture/anonymise.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capture/hex_bytes.h"
#include "hba/hbaapi.h"

namespace {

const char kHostNameReplacement[] = "anonymised-host";
// A host name shorter than this is replaced only where it is the host
// name itself: inside other texts two or three letters are too likely to
// be something else (a model, a version).
const size_t kShortestHostNameInText = 4;

using Replacement = std::pair<std::string, std::string>;

// Every byte string of the capture, to be read or rewritten.
void ForEachBytes(HostCapture* capture, const std::function<void(std::string*)>& visit) {
  auto visitCalls = [&](std::vector<CapturedCall>* calls) {
    for (CapturedCall& call : *calls) {
      visit(&call.name);
      visit(&call.out);
    }
  };
  visit(&capture->hostName);
  visit(&capture->kernelRelease);
  visit(&capture->hbaConf.content);
  for (CapturedLibrary& library : capture->libraries) {
    visit(&library.name);
    visit(&library.path);
    visitCalls(&library.calls);
  }
  for (CapturedExtension& extension : capture->extensions) {
    visit(&extension.path);
    visitCalls(&extension.calls);
  }
  for (CapturedCommand& command : capture->commands) {
    visit(&command.command);
    visit(&command.output);
  }
  for (CapturedFile& file : capture->sysfs) {
    visit(&file.path);
    visit(&file.content);
  }
  visit(&capture->package.directory);
  visit(&capture->package.kitListing);
}

// The 8 bytes at `offset` of a record, when the record reaches that far
// (trailing NULs are not kept) and they are not all zero.
void AddWwnAt(const std::string& record, size_t offset, std::set<std::string>* wwns) {
  if (record.size() < offset + 8) return;
  std::string wwn = record.substr(offset, 8);
  if (wwn != std::string(8, '\0')) wwns->insert(wwn);
}

// The text up to its first NUL in the field at `offset`, `size` bytes.
void AddTextAt(const std::string& record, size_t offset, size_t size, std::set<std::string>* texts) {
  if (record.size() <= offset) return;
  std::string field = record.substr(offset, size);
  field = field.substr(0, field.find('\0'));
  if (!field.empty()) texts->insert(field);
}

void CollectFromCall(const CapturedCall& call, std::set<std::string>* wwns,
                     std::set<std::string>* serials) {
  const std::string& out = call.out;
  if (call.function == "GetAdapterAttributes") {
    AddWwnAt(out, offsetof(HBA_ADAPTERATTRIBUTES, NodeWWN), wwns);
    AddTextAt(out, offsetof(HBA_ADAPTERATTRIBUTES, SerialNumber),
              sizeof(HBA_ADAPTERATTRIBUTES::SerialNumber), serials);
  } else if (call.function == "GetAdapterPortAttributes") {
    AddWwnAt(out, offsetof(HBA_PORTATTRIBUTES, NodeWWN), wwns);
    AddWwnAt(out, offsetof(HBA_PORTATTRIBUTES, PortWWN), wwns);
    AddWwnAt(out, offsetof(HBA_PORTATTRIBUTES, FabricName), wwns);
  } else if (call.function == "TESKFC_GetAdapterAttributes2") {
    AddWwnAt(out, offsetof(ExtendedAdapterAttributes, attributes.NodeWWN), wwns);
    AddTextAt(out, offsetof(ExtendedAdapterAttributes, attributes.SerialNumber),
              sizeof(HBA_ADAPTERATTRIBUTES::SerialNumber), serials);
  }
}

bool IsHexDigit(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

// WWNs written as text, "20:00:00:e0:8b:0a:1b:2c" (either case).
void CollectWwnTexts(const std::string& bytes, std::set<std::string>* wwns) {
  const size_t kLength = 23;
  for (size_t at = 0; at + kLength <= bytes.size(); ++at) {
    bool matches = true;
    for (size_t i = 0; i < kLength && matches; ++i)
      matches = i % 3 == 2 ? bytes[at + i] == ':' : IsHexDigit(bytes[at + i]);
    if (!matches) continue;
    std::string hex;
    for (size_t i = 0; i < kLength; i += 3) hex += bytes.substr(at + i, 2);
    for (char& c : hex) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    std::string wwn;
    if (BytesFromHex(hex, &wwn) && wwn != std::string(8, '\0')) wwns->insert(wwn);
    at += kLength - 1;
  }
}

std::string ColonText(const std::string& wwn, bool upper) {
  std::string hex = HexBytes(wwn);
  std::string text;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (i) text += ':';
    text += hex.substr(i, 2);
  }
  if (upper)
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// The replacement of a WWN keeps its first two bytes (the name's format
// and port number) and numbers the rest, never as another WWN of the
// capture.
std::string WwnReplacement(const std::string& wwn, unsigned* counter,
                           const std::set<std::string>& originals) {
  std::string replacement;
  do {
    ++*counter;
    replacement = wwn.substr(0, 2) + std::string("\x00\x00\x5e", 3);
    replacement += static_cast<char>((*counter >> 16) & 0xFF);
    replacement += static_cast<char>((*counter >> 8) & 0xFF);
    replacement += static_cast<char>(*counter & 0xFF);
  } while (originals.count(replacement));
  return replacement;
}

// As long as the serial number, so that no record changes its layout.
std::string SerialReplacement(const std::string& serial, unsigned counter) {
  char digits[16];
  snprintf(digits, sizeof(digits), "%u", counter);
  std::string replacement = "SN";
  replacement += std::string(serial.size() > 2 + strlen(digits) ? serial.size() - 2 - strlen(digits) : 0, '0');
  replacement += digits;
  return replacement.substr(replacement.size() > serial.size() ? replacement.size() - serial.size() : 0);
}

void ReplaceAll(std::string* bytes, const std::vector<Replacement>& replacements) {
  for (const Replacement& replacement : replacements) {
    const std::string& from = replacement.first;
    if (from.empty()) continue;
    for (size_t at = bytes->find(from); at != std::string::npos;
         at = bytes->find(from, at + replacement.second.size()))
      bytes->replace(at, from.size(), replacement.second);
  }
}

}  // namespace

void Anonymise(HostCapture* capture) {
  std::set<std::string> wwns;
  std::set<std::string> serials;
  for (const CapturedLibrary& library : capture->libraries)
    for (const CapturedCall& call : library.calls) CollectFromCall(call, &wwns, &serials);
  for (const CapturedExtension& extension : capture->extensions)
    for (const CapturedCall& call : extension.calls) CollectFromCall(call, &wwns, &serials);
  ForEachBytes(capture, [&](std::string* bytes) { CollectWwnTexts(*bytes, &wwns); });

  std::vector<Replacement> replacements;
  unsigned counter = 0;
  for (const std::string& wwn : wwns) {
    std::string replacement = WwnReplacement(wwn, &counter, wwns);
    replacements.push_back({wwn, replacement});
    replacements.push_back({ColonText(wwn, false), ColonText(replacement, false)});
    replacements.push_back({ColonText(wwn, true), ColonText(replacement, true)});
    replacements.push_back({HexBytes(wwn), HexBytes(replacement)});
    replacements.push_back({UpperCase(HexBytes(wwn)), UpperCase(HexBytes(replacement))});
  }
  unsigned serialCounter = 0;
  for (const std::string& serial : serials)
    replacements.push_back({serial, SerialReplacement(serial, ++serialCounter)});
  std::string hostName = capture->hostName;
  if (hostName.size() >= kShortestHostNameInText)
    replacements.push_back({hostName, kHostNameReplacement});
  // The longest first: a serial number may hold a shorter one.
  std::stable_sort(replacements.begin(), replacements.end(),
                   [](const Replacement& a, const Replacement& b) {
                     return a.first.size() > b.first.size();
                   });
  ForEachBytes(capture, [&](std::string* bytes) { ReplaceAll(bytes, replacements); });
  capture->hostName = kHostNameReplacement;
  capture->anonymised = true;
}

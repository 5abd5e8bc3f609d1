/*
 * Builds the capture's JSON text by plain string concatenation. CaptureJson writes the top-level
 * members in a fixed order and leaves nested values to helpers that each return finished JSON.
 * Bytes from the host pass through Hex, whose digits need no escaping, while function names,
 * outcomes and problems pass through Quoted. No state is kept, so equal captures give equal text.
 */
#include "capture/capture_json.h"

#include <cstdio>

#include "capture/hex_bytes.h"

namespace {

// Our own texts only (names of functions, outcomes, problems): plain
// ASCII, escaped all the same.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    // Where char is signed, a byte such as C3 would be negative and print as ffffffc3 without this
    // cast.
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Six characters and the closing NUL need seven bytes.
      char escape[8];
      snprintf(escape, sizeof(escape), "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Empty input gives "", which readers can tell from the null written for a value that was never
// there.
std::string Hex(const std::string& bytes) { return "\"" + HexBytes(bytes) + "\""; }

std::string Flag(bool value) { return value ? "true" : "false"; }

// The separator goes before each item but the first, so an empty list comes out as [].
std::string Words(const std::vector<std::string>& words) {
  std::string list = "[";
  for (size_t i = 0; i < words.size(); ++i) list += (i ? ", " : "") + Quoted(words[i]);
  return list + "]";
}

// Writes one call on a single line. A call without a name gets null, one with an empty name gets
// "", a difference hasName alone carries.
std::string Call(const CapturedCall& call) {
  std::string text = "{\"function\": " + Quoted(call.function) + ", \"arguments\": [";
  for (size_t i = 0; i < call.arguments.size(); ++i)
    text += (i ? ", " : "") + std::to_string(call.arguments[i]);
  text += "], \"name_hex\": " + (call.hasName ? Hex(call.name) : std::string("null"));
  // The signed 64-bit value prints negative statuses and full 32-bit unsigned handles alike
  // without change.
  text += ", \"status\": " + std::to_string(call.status);
  text += ", \"out_hex\": " + Hex(call.out) + "}";
  return text;
}

// `indent` is the indentation of the line holding the key: items go two spaces deeper and the
// closing bracket returns to it.
std::string Calls(const std::vector<CapturedCall>& calls, const char* indent) {
  if (calls.empty()) return "[]";
  std::string text = "[\n";
  for (size_t i = 0; i < calls.size(); ++i)
    text += std::string(indent) + "  " + Call(calls[i]) + (i + 1 < calls.size() ? ",\n" : "\n");
  return text + indent + "]";
}

// Has no leading spaces, because it follows a key for hba_conf but starts a line in the sysfs
// list, where the caller adds them.
std::string File(const CapturedFile& file) {
  return "{\"path_hex\": " + Hex(file.path) + ", \"present\": " + Flag(file.present) +
         ", \"content_hex\": " + Hex(file.content) + "}";
}

// Brings its own four-space indentation, as List adds none. The signal is written for every
// outcome and keeps its default of 0 unless one was set.
std::string Library(const CapturedLibrary& library) {
  return "    {\"slot\": " + std::to_string(library.slot) +
         ",\n     \"name_hex\": " + Hex(library.name) +
         ",\n     \"path_hex\": " + Hex(library.path) +
         ",\n     \"outcome\": " + Quoted(LibraryOutcomeName(library.outcome)) +
         ",\n     \"register_status\": " + std::to_string(library.registerStatus) +
         ",\n     \"signal\": " + std::to_string(library.signal) +
         ",\n     \"missing_handlers\": " + Words(library.missingHandlers) +
         ",\n     \"calls\": " + Calls(library.calls, "     ") + "}";
}

std::string Extension(const CapturedExtension& extension) {
  return "    {\"path_hex\": " + Hex(extension.path) +
         ",\n     \"opened\": " + Flag(extension.opened) +
         ",\n     \"missing_symbols\": " + Words(extension.missingSymbols) +
         ",\n     \"calls\": " + Calls(extension.calls, "     ") + "}";
}

// `write` must return an item with its indentation but no comma or newline. List adds those and
// omits the last comma, which JSON does not allow.
template <typename Item, typename Writer>
std::string List(const std::vector<Item>& items, Writer write) {
  if (items.empty()) return "[]";
  std::string text = "[\n";
  for (size_t i = 0; i < items.size(); ++i)
    text += write(items[i]) + (i + 1 < items.size() ? ",\n" : "\n");
  return text + "  ]";
}

// Null means no package was given; a package without a listing is still an object, with
// kit_problem holding the reason.
std::string Package(const CapturedPackage& package) {
  if (!package.given) return "null";
  return "{\"directory_hex\": " + Hex(package.directory) +
         ", \"kit_listed\": " + Flag(package.kitListed) +
         ", \"kit_listing_hex\": " + Hex(package.kitListing) +
         ", \"kit_problem\": " + Quoted(package.kitProblem) + "}";
}

}  // namespace

// These words are part of the file format, so changing one breaks its readers.
const char* LibraryOutcomeName(LibraryOutcome outcome) {
  switch (outcome) {
    case LibraryOutcome::kNotOpened:
      return "not_opened";
    case LibraryOutcome::kNoRegisterSymbol:
      return "no_register_symbol";
    case LibraryOutcome::kRegistered:
      return "registered";
    case LibraryOutcome::kCrashed:
      return "crashed";
    case LibraryOutcome::kHung:
      return "hung";
  }
  // Reached only by a value outside the enumerators; the switch has no default, which lets a
  // compiler warn about an unhandled one.
  return "not_opened";
}

std::string CaptureJson(const HostCapture& capture) {
  std::string text = "{\n";
  text += "  \"format\": \"fchba-capture\",\n";
  text += "  \"schema_version\": " + std::to_string(kCaptureSchemaVersion) + ",\n";
  text += "  \"capture_version\": " + Quoted(capture.captureVersion) + ",\n";
  text += "  \"captured_at\": " + Quoted(capture.capturedAt) + ",\n";
  text += "  \"host_name_hex\": " + Hex(capture.hostName) + ",\n";
  text += "  \"anonymised\": " + Flag(capture.anonymised) + ",\n";
  text += "  \"complete\": " + Flag(capture.complete) + ",\n";
  // Null keeps an unknown release apart from an empty one.
  text += "  \"kernel_release_hex\": " +
          (capture.hasKernelRelease ? Hex(capture.kernelRelease) : std::string("null")) + ",\n";
  text += "  \"hba_conf\": " + File(capture.hbaConf) + ",\n";
  text += "  \"libraries\": " + List(capture.libraries, Library) + ",\n";
  text += "  \"extensions\": " + List(capture.extensions, Extension) + ",\n";
  text += "  \"commands\": " +
          List(capture.commands,
               [](const CapturedCommand& command) {
                 return "    {\"command_hex\": " + Hex(command.command) +
                        ", \"output_hex\": " + Hex(command.output) + "}";
               }) +
          ",\n";
  text += "  \"sysfs\": " +
          List(capture.sysfs, [](const CapturedFile& file) { return "    " + File(file); }) +
          ",\n";
  // The last member, so no comma follows; a member added after it needs one here.
  text += "  \"package\": " + Package(capture.package) + "\n";
  return text + "}\n";
}

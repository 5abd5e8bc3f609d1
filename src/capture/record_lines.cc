/*
 * Turns the text a capture child wrote into capture structures. Lines cuts it into complete lines
 * and SplitFields cuts these at tabs; the first field then decides how the others are decoded.
 * Names, paths and output are hexadecimal, so a tab or line break inside them cannot split a
 * record, and "-" stands for an empty value. A line with the wrong number of fields or bad digits
 * is skipped without ending the read.
 */
#include "capture/record_lines.h"

#include <cstdlib>

#include "capture/hex_bytes.h"

namespace {

// Empty fields are kept, and an empty line gives one empty field, so fields[0] exists for every
// line.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  while (true) {
    std::string::size_type tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    // A line without its end was cut short.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool Bytes(const std::string& field, std::string* bytes) {
  if (field == "-") {
    bytes->clear();
    return true;
  }
  return BytesFromHex(field, bytes);
}

// "-" gives no words, "4,7" gives "4" and "7".
std::vector<std::string> Words(const std::string& field) {
  std::vector<std::string> words;
  if (field == "-") return words;
  std::string::size_type start = 0;
  while (true) {
    std::string::size_type comma = field.find(',', start);
    words.push_back(field.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return words;
    start = comma + 1;
  }
}

// Fields: function, arguments, name, status, out.
bool ReadCall(const std::vector<std::string>& fields, size_t first, CapturedCall* call) {
  // `first` is the index of the function field: a "call" line has 6 fields in all, an "ext-call"
  // line, with its path in front, has 7.
  if (fields.size() != first + 5) return false;
  call->function = fields[first];
  for (const std::string& word : Words(fields[first + 1]))
    call->arguments.push_back(static_cast<uint32_t>(strtoul(word.c_str(), nullptr, 10)));
  // Bytes turns "-" into an empty name, so this flag alone tells a call without a name from one
  // whose name is empty.
  call->hasName = fields[first + 2] != "-";
  call->status = strtoll(fields[first + 3].c_str(), nullptr, 10);
  return Bytes(fields[first + 2], &call->name) && Bytes(fields[first + 4], &call->out);
}

// Finds or adds the entry for a path. Entries belong to the whole capture, so libraries that use
// the same extension share one. The pointer holds only until the next entry is added, which may
// move the vector's elements.
CapturedExtension* ExtensionAt(HostCapture* capture, const std::string& path) {
  for (CapturedExtension& extension : capture->extensions) {
    if (extension.path == path) return &extension;
  }
  capture->extensions.push_back(CapturedExtension());
  capture->extensions.back().path = path;
  return &capture->extensions.back();
}

void AddMissingSymbol(CapturedExtension* extension, const std::string& symbol) {
  for (const std::string& known : extension->missingSymbols) {
    if (known == symbol) return;
  }
  extension->missingSymbols.push_back(symbol);
}

}  // namespace

std::vector<CapturedLibrary> ReadLibraryLines(const std::string& records) {
  std::vector<CapturedLibrary> libraries;
  for (const std::string& line : Lines(records)) {
    std::vector<std::string> fields = SplitFields(line);
    if (fields.size() != 4 || fields[0] != "line") continue;
    CapturedLibrary library;
    library.slot = static_cast<uint32_t>(strtoul(fields[1].c_str(), nullptr, 10));
    if (!Bytes(fields[2], &library.name) || !Bytes(fields[3], &library.path)) continue;
    libraries.push_back(library);
  }
  return libraries;
}

void ReadLibraryRecords(const std::string& records, CapturedLibrary* library,
                        HostCapture* capture) {
  bool loadSeen = false;
  for (const std::string& line : Lines(records)) {
    std::vector<std::string> fields = SplitFields(line);
    const std::string& kind = fields[0];
    if (kind == "load" && fields.size() == 5 && !loadSeen) {
      loadSeen = true;
      int stage = atoi(fields[2].c_str());
      // Stage 2 means registered and 1 that the register symbol was missing; any other number
      // counts as not opened.
      library->outcome = stage == 2   ? LibraryOutcome::kRegistered
                         : stage == 1 ? LibraryOutcome::kNoRegisterSymbol
                                      : LibraryOutcome::kNotOpened;
      library->registerStatus = strtoll(fields[3].c_str(), nullptr, 10);
      library->missingHandlers = Words(fields[4]);
    } else if (kind == "call") {
      CapturedCall call;
      if (ReadCall(fields, 1, &call)) library->calls.push_back(call);
    } else if (kind == "ext-open" && fields.size() == 3) {
      std::string path;
      if (!Bytes(fields[1], &path)) continue;
      CapturedExtension* extension = ExtensionAt(capture, path);
      // Only ever set, never cleared: a failed open does not undo an earlier successful one.
      if (fields[2] == "1") extension->opened = true;
    } else if (kind == "ext-symbol" && fields.size() == 4) {
      std::string path;
      if (!Bytes(fields[1], &path)) continue;
      CapturedExtension* extension = ExtensionAt(capture, path);
      // A symbol can be looked up only in an opened extension, so this line proves the opening
      // too.
      extension->opened = true;
      if (fields[3] == "0") AddMissingSymbol(extension, fields[2]);
    } else if (kind == "ext-call") {
      std::string path;
      CapturedCall call;
      // The count is checked first, since fields[1] may not exist in a line this short; ReadCall
      // then checks the exact number.
      if (fields.size() < 2 || !Bytes(fields[1], &path) || !ReadCall(fields, 2, &call)) continue;
      ExtensionAt(capture, path)->calls.push_back(call);
    } else if (kind == "command" && fields.size() == 3) {
      CapturedCommand command;
      if (!Bytes(fields[1], &command.command) || !Bytes(fields[2], &command.output)) continue;
      capture->commands.push_back(command);
    }
  }
}

/*
 * Turns history runs into one string, either an indented table for people or a JSON document for
 * programs. Both keep the order of the runs they are given and take the result and package name
 * from ResultOf and PackageName. They differ in escaping: table texts pass through Visible and
 * JSON strings through Quoted, so a control byte in a stored text reaches neither output raw.
 */
#include "history/history_listing.h"

#include <cstdio>

const int kHistoryJsonVersion = 1;

namespace {

// Tools' and packages' texts may hold anything: control bytes are escaped.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  // Unsigned on purpose: a UTF-8 byte such as 0xC3 is above 0x7f and passes unchanged, while as a
  // negative char it would count as a control byte.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      snprintf(escape, sizeof(escape), "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A newline becomes \x0a and so cannot break a row in two; an empty text becomes "-" so that its
// column does not vanish.
std::string Visible(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char escape[8];
      snprintf(escape, sizeof(escape), "\\x%02x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out.empty() ? "-" : out;
}

std::string KnownOrNull(int value) { return value < 0 ? "null" : std::to_string(value); }

// A tool exit of 3 on an ended run gives "failed (tool exit 3)"; an unknown exit adds nothing.
std::string ResultText(const HistoryRun& run) {
  std::string text = FlashResultName(ResultOf(run));
  if (run.toolExit >= 0) text += " (tool exit " + std::to_string(run.toolExit) + ")";
  return text;
}

}  // namespace

std::string HistoryTable(const std::vector<HistoryRun>& runs) {
  std::string out;
  for (const HistoryRun& run : runs) {
    out += Visible(run.started) + "  " + Visible(PackageName(run)) + "  " + ResultText(run) + "\n";
    for (const HistoryItem& item : run.items) {
      out += "    " + Visible(item.adapter) + "  " + Visible(item.itemType) + "  " +
             Visible(item.activeVersion) + " \xe2\x86\x92 " + Visible(item.packageVersion) + "\n";
    }
  }
  return out;
}

std::string HistoryJson(const std::vector<HistoryRun>& runs, const std::set<int64_t>& unresolved) {
  std::string out = "{\"format\": \"fchba-history\", \"version\": " +
                    std::to_string(kHistoryJsonVersion) + ", \"runs\": [";
  for (size_t r = 0; r < runs.size(); ++r) {
    const HistoryRun& run = runs[r];
    // The separator precedes each run but the first, so no comma trails the last.
    out += r == 0 ? "\n" : ",\n";
    // A run whose outcome was recorded later still has a null "ended", though its "tool_exit" is a
    // number.
    out += "  {\"run_id\": " + Quoted(run.runId) + ", \"started\": " + Quoted(run.started) +
           ", \"ended\": " + (run.ended.empty() ? "null" : Quoted(run.ended)) +
           ", \"executable\": " + Quoted(run.executable) +
           ", \"package\": " + Quoted(PackageName(run)) +
           ", \"package_dir\": " + Quoted(run.packageDir) +
           ", \"package_sha256\": " + Quoted(run.packageSha256) +
           ", \"force\": " + (run.force ? "true" : "false") +
           ", \"silent\": " + (run.silent ? "true" : "false") +
           ", \"result\": " + Quoted(FlashResultName(ResultOf(run))) +
           ", \"unresolved\": " + (unresolved.count(run.id) != 0 ? "true" : "false") +
           ", \"tool_exit\": " + KnownOrNull(run.toolExit) +
           ", \"component_status\": " + KnownOrNull(run.componentStatus) + ", \"items\": [";
    for (size_t i = 0; i < run.items.size(); ++i) {
      const HistoryItem& item = run.items[i];
      out += (i == 0 ? "" : ", ");
      out += "{\"adapter\": " + Quoted(item.adapter) + ", \"wwn\": " + Quoted(item.wwn) +
             ", \"pci\": " + Quoted(item.pci) + ", \"model\": " + Quoted(item.model) +
             ", \"item\": " + Quoted(item.itemType) + ", \"from\": " + Quoted(item.activeVersion) +
             ", \"to\": " + Quoted(item.packageVersion) + ", \"action\": " + Quoted(item.action) +
             "}";
    }
    out += "]}";
  }
  return out + (runs.empty() ? "]}\n" : "\n]}\n");
}

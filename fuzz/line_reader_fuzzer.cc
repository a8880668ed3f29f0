// The line reader of text files, reading the input from memory, against the
// model of the line rules: every line at most 255 bytes, and the lines are
// exactly those that the rules cut from the bytes before the run of Ctrl-Z
// that may close them (each CR or LF ends a line, a CR takes one LF behind it along, the rest of
// a long line is skipped up to its line end), so no byte is lost, added or
// moved; and
// skipping to the lines that begin with "FROM " finds the same lines. On
// every scan path.
// Input: one byte that picks the buffer size, then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "corpus/spool_model.h"
#include "fuzz_input.h"
#include "memory_file.h"
#include "support/byte_scan.h"
#include "support/file_handle.h"
#include "support/line_reader.h"
#include "support/platform.h"
#include "support/text.h"

namespace {

// Whether `line` begins with "FROM " once a to z are upper-cased.
bool BeginsWithFrom(std::string_view line) {
  constexpr std::string_view kFrom = "FROM ";
  if (line.size() < kFrom.size()) return false;
  for (std::size_t i = 0; i < kFrom.size(); ++i) {
    const char c = line[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != kFrom[i]) return false;
  }
  return true;
}

}  // namespace

namespace {

void CheckReading(std::string_view bytes, std::uint8_t choice) {
  using mailsift::fuzz::Require;
  mailsift::LineReader& file = mailsift::fuzz::ReaderFor(choice);
  mailsift::FileHandle handle;
  handle.Open("F", mailsift::OpenMode::kRead, mailsift::FailurePlace::kOpenForReading);

  // Each line read is the next line of the model.
  file.Start(handle, mailsift::fuzz::BufferSize(choice));
  mailsift::model::LineReader model(bytes);
  mailsift::Text line;
  std::size_t lines = 0;
  std::vector<std::string_view> from_lines;
  while (!file.AtEndOfFile()) {
    file.ReadLine(&line);
    Require(line.size() <= 255, "a line holds at most 255 bytes");
    Require(++lines <= bytes.size(), "every line but an empty file's uses a byte");
    Require(!model.AtEnd(), "no more lines than the rules give");
    const std::string_view expected = model.NextView();
    Require(line == expected, "the lines are those the rules give");
    if (BeginsWithFrom(expected)) from_lines.push_back(expected);
  }
  Require(model.AtEnd(), "no fewer lines than the rules give");
  file.ReadLine(&line);
  Require(line.empty(), "reading at the end gives the empty line");
  Require(file.AtEndOfFile(), "the end stays the end");

  // Skipping to the lines that begin with "FROM " (any case of a to z) finds
  // exactly those of the lines read one by one.
  file.Start(handle, mailsift::fuzz::BufferSize(choice));
  std::size_t found = 0;
  while (file.SkipToLineStartingWith("FROM ")) {
    Require(found < from_lines.size(), "a skip finds no line that reading does not");
    file.ReadLine(&line);
    Require(line == from_lines[found++], "skipping finds the lines that reading finds");
  }
  Require(file.AtEndOfFile(), "a skip that finds nothing ends at the end");
  Require(found == from_lines.size(), "skipping finds every line that reading finds");
  handle.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  static mailsift::fuzz::MemoryFile memory;
  memory.Serve("F", bytes);
  mailsift::ScopedPlatform scoped(memory);
  for (const mailsift::ScanPath path : mailsift::kScanPaths) {
    mailsift::ScopedScanPath scan(path);
    CheckReading(bytes, data[0]);
  }
  return 0;
}

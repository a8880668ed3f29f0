// The line reader of text files, on the in-memory platform, against the
// model of the line rules: every line at most 255 bytes, and the lines are
// exactly those that the rules cut from the bytes before the first Ctrl-Z
// (each CR ends a line and takes one LF behind it along, the rest of a long
// line is skipped up to its CR), so no byte is lost, added or moved; and
// skipping to the lines that begin with "FROM " finds the same lines.
// Input: one byte that picks the buffer size, then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corpus/spool_model.h"
#include "fuzz_input.h"
#include "support/platform.h"
#include "support/testing/fake_platform.h"
#include "support/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using mailsift::fuzz::Require;
  if (size == 0) return 0;
  const std::size_t buffer = mailsift::fuzz::BufferSize(data[0]);
  const std::string bytes = mailsift::fuzz::Bytes(data + 1, size - 1);

  mailsift::FakePlatform fake;
  fake.AddFile("F", bytes);
  mailsift::ScopedPlatform scoped(fake);
  mailsift::TextFile file;
  file.OpenForReading("F", buffer);
  std::vector<std::string> lines;
  while (!file.AtEndOfFile()) {
    lines.push_back(file.ReadLine());
    Require(lines.back().size() <= 255, "a line holds at most 255 bytes");
    Require(lines.size() <= bytes.size(), "every line but an empty file's uses a byte");
  }
  Require(file.ReadLine().empty(), "reading at the end gives the empty line");
  Require(file.AtEndOfFile(), "the end stays the end");
  Require(lines == mailsift::model::Lines(bytes), "the lines are those the rules give");
  file.CloseFile();

  // Skipping to the lines that begin with "FROM " (any case of a to z) finds
  // exactly those of the lines read one by one.
  std::vector<std::string> wanted;
  for (const std::string& line : lines) {
    std::string upper = line.substr(0, 5);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper == "FROM ") wanted.push_back(line);
  }
  file.OpenForReading("F", buffer);
  std::vector<std::string> found;
  while (file.SkipToLineStartingWith("FROM ")) {
    found.push_back(file.ReadLine());
    Require(found.size() <= lines.size(), "a skip never finds more lines than there are");
  }
  Require(file.AtEndOfFile(), "a skip that finds nothing ends at the end");
  Require(found == wanted, "skipping finds the lines that reading finds");
  file.CloseFile();
  return 0;
}

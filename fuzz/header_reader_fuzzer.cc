// The header reader fed a whole spool file, read from memory: it
// never crashes, reads no more messages than the file has lines, and gives
// the batches that the model of the reading rules gives, in the same order,
// with the same addresses, dates and header copies. On every scan path.
// Input: one byte that picks the buffer size, then the spool file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corpus/spool_model.h"
#include "fuzz_input.h"
#include "memory_file.h"
#include "screen/batch.h"
#include "screen/header_reader.h"
#include "support/byte_scan.h"
#include "support/failure_numbers.h"
#include "support/platform.h"
#include "support/stop.h"
#include "support/text_file.h"

namespace {

void CheckReading(std::string_view bytes, std::uint8_t choice,
                  const mailsift::model::SpoolReading& model) {
  using mailsift::fuzz::Require;
  mailsift::TextFile& spool = mailsift::fuzz::ReaderFor(choice);
  spool.OpenForReading("SPOOL/USER", mailsift::fuzz::BufferSize(choice));
  mailsift::BatchList batches;
  std::uint32_t messages = 0;
  std::uint32_t unanswered = 0;
  // Reading a spool file from memory never stops the run: a throw here
  // ends the fuzzer with the stop as its finding.
  mailsift::ReadSpoolMessages(spool, batches, messages, unanswered);

  const std::size_t lines = mailsift::model::LineCount(bytes);
  Require(messages <= (lines == 0 ? 1 : lines), "no more messages than lines");
  Require(batches.Size() <= messages, "no more batches than messages");
  Require(messages == model.messages, "the messages counted are those the rules give");
  Require(unanswered == model.unanswered, "the messages left unanswered are those the rules give");
  Require(batches.Size() == model.batches.size(), "one batch per distinct return address");
  std::size_t i = 0;
  for (const auto& [key, expected] : model.batches) {
    const mailsift::Batch& batch = batches.ItemAt(i++);
    Require(batch.ReturnAddress.size() <= 255 && batch.DateText.size() <= 255,
            "the texts of a batch hold at most 255 bytes");
    Require(batch.ReturnAddress == expected.address, "the batch has the first spelling");
    Require(batch.DateText == expected.date, "the batch has the first message's date");
    const std::vector<std::string>& header = expected.header;
    std::size_t kept = 0;
    bool same = true;
    batch.HeaderLines.Visit([&](std::string_view line) {
      same = same && kept < header.size() && line == header[kept];
      ++kept;
    });
    Require(same && kept == header.size(), "the batch has the first message's header");
  }
  spool.CloseFile();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  static mailsift::fuzz::MemoryFile memory;
  memory.Serve("SPOOL/USER", bytes);
  mailsift::ScopedPlatform scoped(memory);
  const mailsift::model::SpoolReading model = mailsift::model::ReadSpool(bytes);
  for (const mailsift::ScanPath path : mailsift::kScanPaths) {
    mailsift::ScopedScanPath scan(path);
    CheckReading(bytes, data[0], model);
  }
  return 0;
}

// The header reader fed a whole spool file, on the in-memory platform: it
// never crashes, reads no more messages than the file has lines, and gives
// the batches that the model of the reading rules gives, in the same order,
// with the same addresses, dates and header copies.
// Input: one byte that picks the buffer size, then the spool file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corpus/spool_model.h"
#include "fuzz_input.h"
#include "screen/batch.h"
#include "screen/header_reader.h"
#include "support/failure_numbers.h"
#include "support/platform.h"
#include "support/stop.h"
#include "support/testing/fake_platform.h"
#include "support/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using mailsift::fuzz::Require;
  if (size == 0) return 0;
  const std::size_t buffer = mailsift::fuzz::BufferSize(data[0]);
  const std::string bytes = mailsift::fuzz::Bytes(data + 1, size - 1);

  mailsift::FakePlatform fake;
  fake.AddFile("SPOOL/USER", bytes);
  mailsift::ScopedPlatform scoped(fake);
  mailsift::TextFile spool;
  spool.OpenForReading("SPOOL/USER", buffer);
  mailsift::BatchList batches;
  std::uint32_t messages = 0;
  std::uint32_t unanswered = 0;
  try {
    mailsift::ReadSpoolMessages(spool, batches, messages, unanswered);
  } catch (const mailsift::RunStop& stop) {
    // Only a header of more lines than a list holds may stop the reading.
    Require(stop.is_failure && stop.exit_code == mailsift::kFailureListOverflow,
            "reading a spool file stops only at a list overflow");
    return 0;
  }

  const std::size_t lines = mailsift::model::Lines(bytes).size();
  Require(messages <= (lines == 0 ? 1 : lines), "no more messages than lines");
  Require(batches.Size() <= messages, "no more batches than messages");
  const mailsift::model::SpoolReading model = mailsift::model::ReadSpool(bytes);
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
    std::vector<std::string> header;
    batch.HeaderLines.Visit([&](std::string_view line) { header.emplace_back(line); });
    Require(header == expected.header, "the batch has the first message's header");
  }
  spool.CloseFile();
  return 0;
}

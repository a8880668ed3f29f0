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
#include "screen/spool_parts.h"
#include "support/byte_scan.h"
#include "support/failure_numbers.h"
#include "support/file_handle.h"
#include "support/line_reader.h"
#include "support/platform.h"
#include "support/stop.h"
#include "support/worker_pool.h"

namespace {

// Reads the file whole (no plan) or in parts on threads as `plan` says.
void CheckReading(std::string_view bytes, std::uint8_t choice,
                  const mailsift::model::SpoolReading& model,
                  const mailsift::PartPlan* plan = nullptr) {
  using mailsift::fuzz::Require;
  mailsift::FileHandle spool;
  spool.Open("SPOOL/USER", mailsift::OpenMode::kRead, mailsift::FailurePlace::kOpenForReading);
  mailsift::BatchList batches;
  mailsift::MessageCounts counts;
  // Reading a spool file from memory never stops the run: a throw here
  // ends the fuzzer with the stop as its finding.
  if (plan == nullptr) {
    mailsift::LineReader& reader = mailsift::fuzz::ReaderFor(choice);
    reader.Start(spool, mailsift::fuzz::BufferSize(choice));
    mailsift::ReadSpoolMessages(reader, batches, counts);
  } else {
    static mailsift::WorkerPool pool(3);
    mailsift::ReadInParts(spool, pool, *plan, batches, counts);
  }
  const std::uint32_t messages = counts.read;
  const std::uint32_t unanswered = counts.unanswered;

  const std::size_t lines = mailsift::model::LineCount(bytes);
  Require(messages <= (lines == 0 ? 1 : lines), "no more messages than lines");
  Require(batches.Size() <= messages, "no more batches than messages");
  Require(messages == model.messages, "the messages counted are those the rules give");
  Require(unanswered == model.unanswered, "the messages left unanswered are those the rules give");
  Require(batches.Size() == model.batches.size(), "one batch per distinct return address");
  std::vector<const mailsift::Batch*> in_order;
  batches.Visit([&in_order](const mailsift::Batch& batch) { in_order.push_back(&batch); });
  std::size_t i = 0;
  for (const auto& [key, expected] : model.batches) {
    const mailsift::Batch& batch = *in_order[i++];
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
  spool.Close();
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
  // In parts of a few bytes each, so that they begin anywhere: behind every
  // kind of line end, in long lines, in headers and bodies, near a Ctrl-Z.
  constexpr std::size_t kPartBuffers[] = {7, 64, 4096};
  const mailsift::PartPlan plan{
      .share_bytes = static_cast<std::int64_t>(1 + data[0] % 64),
      .buffer_bytes = kPartBuffers[data[0] / 64 % std::size(kPartBuffers)]};
  CheckReading(bytes, data[0], model, &plan);
  return 0;
}

// The header reader on every scan path against the model of the reading
// rules, on real mail: the corpus as it is and with its CR LF made LF,
// through buffers whose ends fall anywhere in its lines and headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus/spool_model.h"
#include "screen/batch.h"
#include "screen/header_reader.h"
#include "support/byte_scan.h"
#include "support/line_reader.h"
#include "support/platform.h"
#include "support/testing/fake_platform.h"
#include "support/testing/test_toolkit.h"

namespace mailsift {
namespace {

namespace fs = std::filesystem;

// Drops a CR only when an LF comes right after it; a lone CR, or one that ends the text, stays. Of
// two CRs before an LF only the second goes: "a\r\r\n" becomes "a\r\n".
std::string WithoutCrBeforeLf(const std::string& text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  }
  return lf;
}

// The batches of `text` as the model writes them: address, date and header.
std::vector<model::ModelBatch> Expected(const model::SpoolReading& reading) {
  std::vector<model::ModelBatch> batches;
  // Batches come out in the order of the map's keys, and the test compares them by index, so the
  // reader's list has to be visited in that same order.
  for (const auto& [key, batch] : reading.batches) batches.push_back(batch);
  return batches;
}

struct Reading {
  std::uint32_t messages = 0;
  std::uint32_t unanswered = 0;
  std::vector<model::ModelBatch> batches;
};

// Reads `text` as a spool file through a buffer of the given size and puts the outcome into the
// model's types, so that both sides compare field by field.
Reading Read(FakePlatform& fake, const std::string& text, std::size_t buffer_size) {
  fake.AddFile("SPOOL/BOB", text);
  TextInput spool;
  spool.Open("SPOOL/BOB", buffer_size);
  BatchList batches;
  Reading reading;
  MessageCounts counts;
  ReadSpoolMessages(spool.lines, batches, counts);
  reading.messages = counts.read;
  reading.unanswered = counts.unanswered;
  spool.Close();
  // The batches are visited after the spool is closed, so what they hold must not depend on the
  // open file.
  batches.Visit([&](const Batch& batch) {
    model::ModelBatch view{batch.ReturnAddress, batch.DateText, {}};
    batch.HeaderLines.Visit([&](std::string_view line) { view.header.emplace_back(line); });
    reading.batches.push_back(view);
  });
  return reading;
}

TEST(ScanPathsTest, EveryScanPathReadsTheCorpusAsTheModel) {
  const fs::path corpus = MAILSIFT_CORPUS_DIR;
  ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
  FakePlatform fake;
  ScopedPlatform scoped_platform(fake);
  for (const auto& entry : fs::directory_iterator(corpus)) {
    const std::string crlf = testing::ReadWholeFile(entry.path());
    const std::string lf = WithoutCrBeforeLf(crlf);
    for (const std::string* text : {&crlf, &lf}) {
      // Worked out once per text: the model takes neither a scan path nor a buffer size, so every
      // combination below must give this one result.
      const model::SpoolReading expected = model::ReadSpool(*text);
      for (const ScanPath path : kScanPaths) {
        // Lives to the end of this pass, and so covers both buffer sizes.
        ScopedScanPath scoped_path(path);
        // A line of 70 bytes cannot fit whole in 61, so it has to be pieced together across buffer
        // ends; 4096 bytes can hold many lines at once.
        for (const std::size_t size : {61u, 4096u}) {
          // The addresses are compared, not the contents: a file without any CR LF gives two equal
          // texts.
          const std::string what = entry.path().filename().string() +
                                   (text == &lf ? ", LF" : ", CR LF") + ", " + ScanPathName(path) +
                                   ", buffer of " + std::to_string(size);
          const Reading reading = Read(fake, *text, size);
          EXPECT_EQ(reading.messages, expected.messages) << what;
          EXPECT_EQ(reading.unanswered, expected.unanswered) << what;
          const std::vector<model::ModelBatch> batches = Expected(expected);
          // Ends the test on a mismatch, because the loop below indexes both lists up to the
          // model's count and would run past a shorter one.
          ASSERT_EQ(reading.batches.size(), batches.size()) << what;
          for (std::size_t i = 0; i < batches.size(); ++i) {
            EXPECT_EQ(reading.batches[i].address, batches[i].address) << what;
            EXPECT_EQ(reading.batches[i].date, batches[i].date) << what;
            EXPECT_EQ(reading.batches[i].header, batches[i].header) << what;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace mailsift

// Real mail: every spool file of the real-mail corpus screened by the real
// binary, checked against what the reading rules give for it whatever the
// messages say: one notice per distinct return address of each file, in
// address order and with consecutive numbers, each notice whole with the
// header of the first message with its address, four log lines per notice,
// no notice for a delivery report, an automatic reply or a message without
// an address, and every screened file deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "corpus/spool_model.h"
#include "e2e/support/site.h"
#include "support/testing/test_toolkit.h"

namespace mailsift::testing {
namespace {
namespace fs = std::filesystem;

// Control bytes of a remote address become blanks in the "To: IN: " line and
// in the log.
std::string Blanked(std::string text) {
  for (char& c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) c = ' ';
  }
  return text;
}

// The notice for `batch` of `user`'s spool file with the default notice text.
std::string ExpectedNotice(const model::ModelBatch& batch, const std::string& user) {
  return DefaultNotice(Blanked(batch.address), batch.date, user + "@bbs.example.com", batch.header);
}

// The corpus's spool files: username -> bytes.
std::map<std::string, std::string> CorpusSpool() {
  const fs::path corpus = MAILSIFT_CORPUS_DIR;
  std::map<std::string, std::string> spool;
  if (!fs::is_directory(corpus)) return spool;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    spool[entry.path().filename().string()] = ReadWholeFile(entry.path());
  }
  return spool;
}

// Screens every file of `spool` (username -> bytes), all of them excluded,
// and checks all that the run leaves.
void ExpectEveryFileAnsweredOncePerReturnAddress(const std::map<std::string, std::string>& spool) {
  Site site;
  std::string except;
  for (const auto& [user, bytes] : spool) except += user + "\r\n";
  site.Standard(except, "sysop:x:Sysop:\r\n", "MAILSIFT.LOG");
  for (const auto& [user, bytes] : spool) site.File("SPOOL/" + user, bytes);

  const RunResult result = site.Run();
  ASSERT_EQ(result.exit_code, 0) << result.standard_output;
  EXPECT_EQ(result.standard_output, "");

  std::map<std::string, model::SpoolReading> readings;
  std::size_t messages = 0;
  std::size_t unanswered = 0;
  std::size_t batches = 0;
  std::size_t answered_files = 0;
  for (const auto& [user, bytes] : spool) {
    readings[user] = model::ReadSpool(bytes);
    messages += readings[user].messages;
    unanswered += readings[user].unanswered;
    batches += readings[user].batches.size();
    if (!readings[user].batches.empty()) ++answered_files;
    EXPECT_FALSE(site.Exists("SPOOL/" + user)) << user << " was not deleted";
  }
  // Built piece by piece: GCC 12 at -O3 warns falsely of overlap on one long
  // chain of string additions.
  std::string summary = "\n";
  summary += std::to_string(spool.size());
  summary += " spool files examined:\n";
  summary += std::to_string(messages);
  summary += " batches to ";
  summary += std::to_string(spool.size());
  summary += " excluded IDs, ";
  summary += std::to_string(batches);
  summary += " NDNs returned.\n";
  if (unanswered != 0) {
    summary += std::to_string(unanswered);
    summary += " automatic or unaddressed messages not answered.\n";
  }
  // The summary ends the console.
  EXPECT_TRUE(result.console.ends_with(summary)) << result.console.substr(
      result.console.size() - std::min<std::size_t>(200, result.console.size()));

  // The notices carry the numbers 1 to N, one after another.
  std::vector<std::string> notices;
  for (const auto& [path, bytes] : site.FilesIn("OUT/")) notices.push_back(path);
  ASSERT_EQ(notices.size(), batches);
  for (std::size_t i = 0; i < notices.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "OUT/$NDN%04zu", i + 1);
    ASSERT_EQ(notices[i], name);
  }

  // Four log lines per notice; the records tell which file each notice
  // answers, and each file's notices follow one another in address order.
  const std::vector<std::string> log = SplitLines(site.Read("MAILSIFT.LOG"));
  ASSERT_EQ(log.size(), 4 * notices.size());
  std::size_t at = 0;
  std::map<std::string, bool> answered;
  while (at < notices.size()) {
    const std::string& line = log[4 * at + 1];
    const std::string prefix = " MAILSIFT: incoming mail to ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const std::string user = line.substr(prefix.size(), line.size() - prefix.size() - 13);
    ASSERT_EQ(readings.count(user), 1u) << line;
    EXPECT_FALSE(answered[user]) << user << " answered in two runs of notices";
    answered[user] = true;
    for (const auto& [key, batch] : readings[user].batches) {
      SCOPED_TRACE(user + " notice " + std::to_string(at + 1));
      ASSERT_LT(at, notices.size());
      EXPECT_EQ(log[4 * at + 1], prefix + user + " was returned");
      EXPECT_EQ(log[4 * at + 2], " (Notice sent to " + Blanked(batch.address) + ")");
      EXPECT_EQ(log[4 * at + 3], "");
      EXPECT_TRUE(site.Read(notices[at]) == ExpectedNotice(batch, user))
          << notices[at] << " is not the notice for " << batch.address;
      ++at;
    }
  }
  EXPECT_EQ(answered.size(), answered_files);
}

TEST(RealMailTest, EveryFileAnsweredOncePerReturnAddress) {
  const std::map<std::string, std::string> spool = CorpusSpool();
  ASSERT_FALSE(spool.empty()) << "the real-mail corpus is not there: " << MAILSIFT_CORPUS_DIR;
  ExpectEveryFileAnsweredOncePerReturnAddress(spool);
}

// A file of over 32 MB is read in parts on several threads: the corpus's
// files one after another, over and over, so that the parts begin in
// headers and bodies of every kind, give what the rules give for the file.
TEST(RealMailTest, LargeFileReadInPartsAnsweredAsTheRulesSay) {
  const std::map<std::string, std::string> corpus = CorpusSpool();
  ASSERT_FALSE(corpus.empty()) << "the real-mail corpus is not there: " << MAILSIFT_CORPUS_DIR;
  std::string big;
  while (big.size() < (std::size_t{40} << 20)) {
    for (const auto& [user, bytes] : corpus) big += bytes;
  }
  ExpectEveryFileAnsweredOncePerReturnAddress({{"BIG", big}});
}

}  // namespace
}  // namespace mailsift::testing

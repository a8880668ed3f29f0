// The include rule of the layout: run uses config, screen and notice, which
// use support, and support uses nothing above it. config, screen and notice
// stand side by side and include none of each other's headers, but for the
// batch that notice/ writes from. support/testing/ is test support: it uses
// support/ alone and only tests include it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mailsift {
namespace {

namespace fs = std::filesystem;

constexpr char kTesting[] = "support/testing/";

// The layer a path under src/ belongs to, by its first folder; "testing" for
// the test support.
std::optional<std::string> LayerOf(const std::string& path) {
  if (path.rfind(kTesting, 0) == 0) return "testing";
  const std::size_t slash = path.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string folder = path.substr(0, slash);
  if (folder == "support" || folder == "config" || folder == "screen" || folder == "notice" ||
      folder == "run") {
    return folder;
  }
  return std::nullopt;
}

int Rank(const std::string& layer) {
  static const std::map<std::string, int> ranks = {{"support", 0}, {"testing", 0}, {"config", 1},
                                                   {"screen", 1},  {"notice", 1},  {"run", 2}};
  return ranks.at(layer);
}

bool IsTest(const std::string& path) {
  return path.size() > 8 && path.compare(path.size() - 8, 8, "_test.cc") == 0;
}

// Why the source `file` (a path under src/) may not include the header
// `header` (as its include names it), or nothing when it may.
std::optional<std::string> IncludeProblem(const std::string& file, const std::string& header) {
  const std::optional<std::string> from = LayerOf(file);
  const std::optional<std::string> to = LayerOf(header);
  if (!from) return "lies in no layer";
  if (!to) return "names a header in no layer of src/";
  if (*to == "testing") {
    if (*from == "testing" || IsTest(file)) return std::nullopt;
    return "includes test support outside a test";
  }
  if (*from == "testing") {
    if (*to == "support") return std::nullopt;
    return "is test support but includes " + *to + "/";
  }
  if (Rank(*to) > Rank(*from)) return "includes " + *to + "/, a layer above its own";
  if (Rank(*to) == Rank(*from) && *to != *from) {
    if (*from == "notice" && header == "screen/batch.h") return std::nullopt;
    return "includes " + *to + "/, a layer beside its own";
  }
  return std::nullopt;
}

TEST(LayeringTest, RuleAllowsOnlyIncludesDownwardOrWithinALayer) {
  struct Case {
    const char* file;
    const char* header;
    bool allowed;
  };
  const Case cases[] = {
      {"run/run_driver.cc", "screen/spool_scan.h", true},
      {"run/run_driver.cc", "support/console.h", true},
      {"notice/ndn_writer.h", "notice/activity_log.h", true},
      {"notice/ndn_writer.h", "screen/batch.h", true},
      {"notice/ndn_writer.h", "screen/batch_sink.h", false},
      {"screen/spool_scan.cc", "notice/ndn_writer.h", false},
      {"config/site_setup.h", "run/run_driver.h", false},
      {"config/name_lists.cc", "screen/batch.h", false},
      {"screen/spool_scan.h", "config/site_setup.h", false},
      {"support/line_reader.cc", "screen/batch.h", false},
      {"support/name_set.h", "run/run_driver.h", false},
      {"support/console.cc", "support/testing/fake_platform.h", false},
      {"support/console_test.cc", "support/testing/fake_platform.h", true},
      {"notice/ndn_number_test.cc", "run/run_driver.h", false},
      {"support/testing/fake_platform.h", "support/platform.h", true},
      {"support/testing/fake_platform.cc", "support/testing/fake_platform.h", true},
      {"support/testing/fake_platform.h", "screen/batch.h", false},
      {"run/main.cc", "e2e/support/site.h", false},
      {"main.cc", "support/platform.h", false},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> problem = IncludeProblem(c.file, c.header);
    EXPECT_EQ(!problem.has_value(), c.allowed)
        << c.file << " including " << c.header << ": " << problem.value_or("allowed");
  }
}

// The headers a source file includes in quotes, as it names them.
std::vector<std::string> QuotedIncludes(const fs::path& source) {
  std::vector<std::string> headers;
  std::ifstream in(source);
  std::string line;
  const std::string directive = "#include \"";
  while (std::getline(in, line)) {
    if (line.rfind(directive, 0) != 0) continue;
    const std::size_t end = line.find('"', directive.size());
    if (end == std::string::npos) continue;
    headers.push_back(line.substr(directive.size(), end - directive.size()));
  }
  return headers;
}

TEST(LayeringTest, EverySourceFileKeepsTheRule) {
  const fs::path root = fs::path(MAILSIFT_SOURCE_DIR) / "src";
  std::vector<std::string> problems;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cc")) continue;
    ++files;
    const std::string file = entry.path().lexically_relative(root).generic_string();
    for (const std::string& header : QuotedIncludes(entry.path())) {
      if (const auto problem = IncludeProblem(file, header)) {
        problems.push_back(file + " including " + header + ": " + *problem);
      }
    }
  }
  EXPECT_GT(files, 0) << "no sources under " << root;
  std::string report;
  for (const std::string& problem : problems) report += "\n  " + problem;
  EXPECT_TRUE(problems.empty()) << report;
}

}  // namespace
}  // namespace mailsift

/*
 * Turns the raw arguments into words and the words into run options. CommandLineWords does the
 * splitting and never yields an empty word, which ParseCommandLine relies on when it looks at a
 * word's first byte. Words are taken from left to right, and a request for help, for the version
 * or an unknown option ends the run at that word, so later words are not looked at.
 */
#include "run/command_line.h"

#include <string>
#include <vector>

#include "support/console.h"
#include "support/exit_codes.h"
#include "support/stop.h"
#include "support/text_util.h"
#include "support/text_writer.h"

namespace mailsift {
namespace {

constexpr std::string_view kOptionNoHeader = "/NOHEADER";
constexpr std::string_view kOptionNoHeaderShort = "/NOH";
constexpr std::string_view kOptionAll = "/ALL";
constexpr std::string_view kOptionKeep = "/KEEP";
constexpr std::string_view kOptionHold = "/HOLD";
constexpr std::string_view kOptionTest = "/TEST";
// "--help" and "--version", once upper-cased and with their "-" made "/".
constexpr std::string_view kOptionHelp = "/-HELP";
constexpr std::string_view kOptionVersion = "/-VERSION";

// The usage screen, line by line.
std::vector<std::string> UsageScreen() {
  const std::string separator(74, '\xC4');
  return {
      "",
      "MAILSIFT",
      separator,
      "Purpose: To screen incoming MG/I mail files and return Non-Delivery",
      " Notices to the originator for internet usernames in a screening file.",
      " The exclusion file (\"EXCEPT\") must reside in the same directory as",
      " the Internet PASSWORD file. This program also requires the MG/I setup",
      " files SPLITM.CFG and UUBBOUT.CFG to be present in the current directory",
      "",
      " The EXCEPT file must contain the Internet usernames of the accounts you",
      " want to have returned, one name per line.",
      separator,
      "Usage:",
      "",
      " MAILSIFT [<Postmaster>] [/NOHEADER] [/ALL]",
      "",
      " where the optional parameter, <Postmaster> is the User-ID to be used for",
      " the Non-Delivery Notice message, \"SYSOP\" if omitted. Name must be in the",
      " system password file. /NOHEADER prevents inclusion a copy of the original",
      " message header in the Non-Delivery Notice. /ALL creates NDNs for any mail",
      " directed to an internet username not in the PASSWORD file.",
      separator,
  };
}

// Writes the usage screen and stops with exit code 1.
[[noreturn]] void ShowUsage() {
  for (const std::string& line : UsageScreen()) ConsoleWriteLine(line);
  StopRun(kExitUsage);
}

// Writes `lines` to standard output, as the console shows their bytes and
// with "\n" line ends, then stops with exit code 0. A standard output that
// cannot take them is a failure.
[[noreturn]] void AnswerOnStandardOutput(const std::vector<std::string>& lines) {
  TextWriter out;
  out.Create(Text(), 4096);
  for (const std::string& line : lines) {
    out.WriteText(ConsoleRendering(line));
    out.WriteText("\n");
  }
  // Closed before the stop, so that a failure while closing comes ahead of exit code 0.
  out.Close();
  StopRun(kExitSuccess);
}

}  // namespace

std::vector<Text> CommandLineWords(const std::vector<std::string>& arguments) {
  std::vector<Text> words;
  for (const std::string& argument : arguments) {
    Text word;
    for (const char c : argument) {
      // The cast keeps bytes from 0x80 on inside words; where char is signed they would compare as
      // negative and split the word.
      if (static_cast<unsigned char>(c) > ' ') {
        word.push_back(c);
      } else if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    }
    // The end of an argument ends its word too, so words never join across arguments: {"bob /ALL",
    // "", "/KEEP"} gives "bob", "/ALL" and "/KEEP".
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

void ParseCommandLine(const std::vector<Text>& words, RunOptions& options) {
  // Each word is copied because it is upper-cased and its first byte may be changed below; the
  // caller's list stays as it was.
  for (Text word : words) {
    UpStr(word);
    // Tested before the word is sorted into option or name, so "/?" and "BOB?" both show the usage
    // screen.
    if (word.find('?') != Text::npos) ShowUsage();
    if (word.front() == '-' || word.front() == '/') {
      // One spelling for both option marks, so one table of constants serves: "-all" becomes
      // "/ALL", and "--help", upper-cased to "--HELP", becomes "/-HELP".
      word.front() = '/';
      if (word == kOptionNoHeader || word == kOptionNoHeaderShort) {
        options.IncludeHeader = false;
      } else if (word == kOptionAll) {
        options.AllMode = true;
      } else if (word == kOptionKeep) {
        options.DeleteSpool = false;
      } else if (word == kOptionHold) {
        // Only recorded here. The driver sets up a hold folder only while DeleteSpool is still
        // true, so /KEEP overrides /HOLD in whichever order they come.
        options.HoldSpool = true;
      } else if (word == kOptionTest) {
        options.TestRun = true;
      } else if (word == kOptionHelp) {
        AnswerOnStandardOutput(UsageScreen());
      } else if (word == kOptionVersion) {
        AnswerOnStandardOutput({std::string(kBannerFirstLine)});
      } else {
        ShowUsage();
      }
    } else {
      // A later name replaces an earlier one, and the name is kept in upper case.
      options.Postmaster = word;
      CutText(options.Postmaster);
    }
  }
}

}  // namespace mailsift

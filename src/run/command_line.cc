/*
 * Turns the shell's arguments into words and the words into run options. CommandLineWords comes
 * first and yields no empty word, which ParseCommandLine relies on when it looks at a word's first
 * character. The parser changes only the options a word names, so the others keep the values they
 * came with. A request for help or an unknown option ends in ShowUsage, which does not return.
 */
#include "run/command_line.h"

#include "support/console.h"
#include "support/exit_codes.h"
#include "support/stop.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kOptionNoHeader = "/NOHEADER";
constexpr std::string_view kOptionNoHeaderShort = "/NOH";
constexpr std::string_view kOptionAll = "/ALL";
constexpr std::string_view kOptionKeep = "/KEEP";

// Writes the usage screen and stops with exit code 1.
[[noreturn]] void ShowUsage() {
  const std::string separator(74, '\xC4');
  ConsoleWriteLine();
  ConsoleWriteLine("MAILSIFT");
  ConsoleWriteLine(separator);
  ConsoleWriteLine("Purpose: To screen incoming MG/I mail files and return Non-Delivery");
  ConsoleWriteLine(" Notices to the originator for internet usernames in a screening file.");
  ConsoleWriteLine(" The exclusion file (\"EXCEPT\") must reside in the same directory as");
  ConsoleWriteLine(" the Internet PASSWORD file. This program also requires the MG/I setup");
  ConsoleWriteLine(" files SPLITM.CFG and UUBBOUT.CFG to be present in the current directory");
  ConsoleWriteLine();
  ConsoleWriteLine(" The EXCEPT file must contain the Internet usernames of the accounts you");
  ConsoleWriteLine(" want to have returned, one name per line.");
  ConsoleWriteLine(separator);
  ConsoleWriteLine("Usage:");
  ConsoleWriteLine();
  ConsoleWriteLine(" MAILSIFT [<Postmaster>] [/NOHEADER] [/ALL]");
  ConsoleWriteLine();
  ConsoleWriteLine(" where the optional parameter, <Postmaster> is the User-ID to be used for");
  ConsoleWriteLine(" the Non-Delivery Notice message, \"SYSOP\" if omitted. Name must be in the");
  ConsoleWriteLine(" system password file. /NOHEADER prevents inclusion a copy of the original");
  ConsoleWriteLine(" message header in the Non-Delivery Notice. /ALL creates NDNs for any mail");
  ConsoleWriteLine(" directed to an internet username not in the PASSWORD file.");
  ConsoleWriteLine(separator);
  StopRun(kExitUsage);
}

}  // namespace

std::vector<Text> CommandLineWords(const std::vector<std::string>& arguments) {
  std::vector<Text> words;
  for (const std::string& argument : arguments) {
    Text word;
    for (const char c : argument) {
      // The cast matters where char is signed: bytes from 0x80 on would be negative there and
      // would split a name as if they were blanks.
      if (static_cast<unsigned char>(c) > ' ') {
        word.push_back(c);
      } else if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    }
    // The end of an argument also ends a word, so "a b" and "c" give three words and nothing joins
    // across arguments.
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

void ParseCommandLine(const std::vector<Text>& words, RunOptions& options) {
  // Taken by value, since the word is rewritten below while the caller's list is const.
  for (Text word : words) {
    // The option names are in capitals, so this is what lets "/all" match.
    UpStr(word);
    if (word.find('?') != Text::npos) ShowUsage();
    if (word.front() == '-' || word.front() == '/') {
      // Both option marks become one, so "-keep" is compared as "/KEEP".
      word.front() = '/';
      if (word == kOptionNoHeader || word == kOptionNoHeaderShort) {
        options.IncludeHeader = false;
      } else if (word == kOptionAll) {
        options.AllMode = true;
      } else if (word == kOptionKeep) {
        options.DeleteSpool = false;
      } else {
        ShowUsage();
      }
    } else {
      // A later name replaces an earlier one: "BOB /ALL ANN" leaves ANN.
      options.Postmaster = word;
      CutText(options.Postmaster);
    }
  }
}

}  // namespace mailsift

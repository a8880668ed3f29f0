/*
 * Fills the sets of excluded, known and host-system names from line-based text files, and checks
 * the postmaster against them. LoadExceptNames and LoadPasswordFile empty their sets first, while
 * LoadFtpName and LoadPostmasterAliases only add to `known_names`, so the password file has to be
 * loaded before those two or their names are lost. CheckPostmaster likewise needs `user_ids`
 * already filled. The alias file may be absent; a missing file of the others stops the run in
 * OpenRequired.
 */
#include "config/name_lists.h"

#include "config/setup_files.h"
#include "support/console.h"
#include "support/exit_codes.h"
#include "support/file_names.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kExceptFileName = "EXCEPT";
constexpr std::string_view kPasswordFileName = "PASSWORD";
constexpr std::string_view kFtpConfigName = "FTP.CFG";

constexpr std::string_view kFtpNameKeyword = "FTPNAME:";
constexpr std::string_view kAliasKeyword = "ALIAS";
constexpr std::size_t kUserIdWindow = 80;
constexpr std::size_t kAliasNameLength = 8;

// Mailboxes every mail host must have (RFC 5321 section 4.5.1, RFC 2142),
// POSTMASTER also in its eight-letter alias spelling: mail to them is never
// returned as mail to an unknown user.
constexpr std::string_view kAlwaysKnownNames[] = {"POSTMASTER", "POSTMAST", "ABUSE"};

}  // namespace

Text PasswordUsername(std::string_view line) {
  const std::size_t colon = line.find(':');
  Text name(colon == std::string_view::npos ? std::string_view() : line.substr(0, colon));
  UpStr(name);
  return name;
}

Text PasswordUserId(std::string_view line) {
  const std::string_view window = line.substr(0, kUserIdWindow);
  const std::size_t first = window.find(':');
  if (first == std::string_view::npos) return {};
  const std::size_t second = window.find(':', first + 1);
  if (second == std::string_view::npos) return {};
  const std::size_t third = window.find(':', second + 1);
  if (third == std::string_view::npos) return {};
  // For "bob:x:BobUser:" the second colon is at 5 and the third at 13, so 7 characters from 6 on
  // give "BobUser". The case stays as written, and CheckPostmaster hands on that spelling.
  return Text(window.substr(second + 1, third - second - 1));
}

void LoadExceptNames(const Text& password_dir, NameSet& except_names) {
  TextInput file;
  OpenRequired(password_dir + Text(kExceptFileName), file);
  except_names.Release();
  Text line;
  // The end is tested after the body, so an empty file still yields one pass with an empty line.
  do {
    file.lines.ReadLine(&line);
    CutTrailingBlanks(line);
    UpStr(line);
    except_names.Add(std::string_view(line));
  } while (!file.lines.AtEndOfFile());
  file.Close();
}

void LoadPasswordFile(const Text& password_dir, NameSet& known_names, NameSet& user_ids) {
  TextInput file;
  OpenRequired(password_dir + Text(kPasswordFileName), file);
  known_names.Release();
  user_ids.Release();
  Text line;
  do {
    file.lines.ReadLine(&line);
    // A line with too few colons is not skipped: Add then gets an empty string.
    known_names.Add(std::string_view(PasswordUsername(line)));
    user_ids.Add(std::string_view(PasswordUserId(line)));
  } while (!file.lines.AtEndOfFile());
  file.Close();
}

void CheckPostmaster(const NameSet& user_ids, Text& postmaster) {
  const auto place = user_ids.Find(postmaster);
  if (place.present) {
    postmaster = user_ids.ItemAt(place.position);
    return;
  }
  ConsoleBellLine();
  ConsoleWrite("** ERROR: User-ID \"");
  ConsoleWrite(postmaster);
  ConsoleWriteLine("\" is not in password file");
  StopAfterError(kExitUnknownPostmaster);
}

void LoadFtpName(NameSet& known_names) {
  TextInput file;
  OpenRequired(Text(kFtpConfigName), file);
  Text line;
  do {
    file.lines.ReadLine(&line);
    UpStr(line);
    // NextWord cuts the word it returns off `line`, so the second call gives the name: "ftpname:
    // host1" adds "HOST1".
    if (NextWord(line) == kFtpNameKeyword) {
      known_names.Add(std::string_view(NextWord(line)));
      break;
    }
  } while (!file.lines.AtEndOfFile());
  file.Close();
}

void LoadPostmasterAliases(const Text& alias_file, NameSet& known_names) {
  // Added ahead of the file check, because the early return below would otherwise skip them.
  for (const std::string_view name : kAlwaysKnownNames) known_names.Add(name);
  if (!FileExists(alias_file)) {
    ConsoleWriteLine(" \xFE No Postmaster Alias file found \xFE");
    return;
  }
  ConsoleWrite(" \xFE Appending Postmaster Aliases (");
  TextInput file;
  file.Open(alias_file);
  // A mark left in place would stick to the first word and hide an ALIAS keyword on line one.
  file.lines.SkipIfStartsWith(kUtf8ByteOrderMark);
  std::uint32_t count = 0;
  Text line;
  do {
    file.lines.ReadLine(&line);
    UpStr(line);
    if (NextWord(line) == kAliasKeyword) {
      Text name = NextWord(line);
      // "ALIAS POSTMASTER" is added as "POSTMAST".
      if (name.size() > kAliasNameLength) name.resize(kAliasNameLength);
      known_names.Add(std::string_view(name));
      // Counts matching lines, so repeated names count again and the built-in names do not.
      ++count;
    }
  } while (!file.lines.AtEndOfFile());
  file.Close();
  ConsoleWrite(std::to_string(count));
  ConsoleWriteLine(") \xFE");
}

}  // namespace mailsift

// The lists of excluded, known and host-system names, and the check that
// the postmaster is a host-system User-ID.
#ifndef MAILSIFT_CONFIG_NAME_LISTS_H_
#define MAILSIFT_CONFIG_NAME_LISTS_H_

#include "support/name_set.h"
#include "support/text.h"

namespace mailsift {

// The User-ID of a PASSWORD line: the text between its second and third
// colon within its first 80 characters, or empty.
Text PasswordUserId(std::string_view line);

// The username of a PASSWORD line, upper-cased: the text before its first
// colon, or empty when it has none.
Text PasswordUsername(std::string_view line);

// Fills `except_names` from `password_dir` + "EXCEPT", every line
// without its trailing blanks and TABs and upper-cased.
void LoadExceptNames(const Text& password_dir, NameSet& except_names);

// Fills `known_names` and `user_ids` from `password_dir` + "PASSWORD".
void LoadPasswordFile(const Text& password_dir, NameSet& known_names, NameSet& user_ids);

// Replaces `postmaster` by its spelling in `user_ids`, or writes the
// postmaster message and stops with exit code 3.
void CheckPostmaster(const NameSet& user_ids, Text& postmaster);

// Adds the name of FTP.CFG's first FTPNAME: line to `known_names`.
void LoadFtpName(NameSet& known_names);

// Adds POSTMASTER, POSTMAST and ABUSE to `known_names`, whether or not
// `alias_file` is there; then the names of its ALIAS lines, cut to 8
// characters, and reports how many lines there were.
void LoadPostmasterAliases(const Text& alias_file, NameSet& known_names);

}  // namespace mailsift

#endif  // MAILSIFT_CONFIG_NAME_LISTS_H_

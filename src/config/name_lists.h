// The lists of excluded, known and host-system names, and the check that
// the postmaster is a host-system User-ID.
#ifndef MAILSIFT_CONFIG_NAME_LISTS_H_
#define MAILSIFT_CONFIG_NAME_LISTS_H_

#include "run/run_state.h"

namespace mailsift {

inline constexpr std::string_view kExceptFileName = "EXCEPT";
inline constexpr std::string_view kPasswordFileName = "PASSWORD";
inline constexpr std::string_view kFtpConfigName = "FTP.CFG";

// The User-ID of a PASSWORD line: the text between its second and third
// colon within its first 80 characters, or empty.
Text PasswordUserId(std::string_view line);

// The username of a PASSWORD line, upper-cased: the text before its first
// colon, or empty when it has none.
Text PasswordUsername(std::string_view line);

// Fills ExceptNames from PasswordDir + "EXCEPT", every line upper-cased.
void LoadExceptNames(RunState& run);

// Fills KnownNames and UserIds from PasswordDir + "PASSWORD".
void LoadPasswordFile(RunState& run);

// Replaces Postmaster by its spelling in UserIds, or writes the postmaster
// message and stops with exit code 3.
void CheckPostmaster(RunState& run);

// Adds the name of FTP.CFG's first FTPNAME: line to KnownNames.
void LoadFtpName(RunState& run);

// Adds the names of the alias file's ALIAS lines, cut to 8 characters, to
// KnownNames and reports how many lines there were.
void LoadPostmasterAliases(RunState& run);

}  // namespace mailsift

#endif  // MAILSIFT_CONFIG_NAME_LISTS_H_

// The command line: the postmaster User-ID and the options.
#ifndef MAILSIFT_RUN_COMMAND_LINE_H_
#define MAILSIFT_RUN_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

#include "config/site_setup.h"
#include "support/text.h"

namespace mailsift {

// The words of a command line: runs of bytes above the blank. A word given
// with blanks or control bytes inside (quoted in the shell) falls apart into
// several, so the words are the same however the shell split the line.
std::vector<Text> CommandLineWords(const std::vector<std::string>& arguments);

// Reads the words into `options`. A word holding "?" or an unknown option
// shows the usage screen and stops with exit code 1. "--help" writes the
// usage screen, and "--version" the banner's first line, to standard output
// and stop with exit code 0.
void ParseCommandLine(const std::vector<Text>& words, RunOptions& options);

// The banner's two lines.
inline constexpr std::string_view kBannerFirstLine =
    "MAILSIFT V" MAILSIFT_VERSION " - returns incoming MG/I mail for excluded Internet usernames";
inline constexpr std::string_view kBannerSecondLine =
    "Written for UUPLUS spool screening; free to use and to pass on.";

}  // namespace mailsift

#endif  // MAILSIFT_RUN_COMMAND_LINE_H_

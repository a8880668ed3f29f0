// The platform of a Windows system. The program's bytes are code page 437,
// the character set of the DOS names it deals in; they become UTF-16 where
// they cross into the system, and names the system reports come back so.
#ifndef MAILSIFT_SUPPORT_PLATFORM_WIN32_H_
#define MAILSIFT_SUPPORT_PLATFORM_WIN32_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/platform.h"

namespace mailsift {

// Makes the Windows platform on the process's standard handles; a standard
// handle that is missing fails as a closed stream does (EBADF).
std::unique_ptr<Platform> NewWin32Platform();

// Installs the console control handler, HandleConsoleControl.
void CatchInterrupts();

// What the console control handler does with `event`: Ctrl-C and
// Ctrl-Break are an interrupt, the console's closing a hang-up, the
// system's shutdown a termination; a log-off is no stop. The stop is only
// recorded (the first one counts), and the reads and writes that wait are
// cancelled until the run takes it. For a closing or a shutdown this does
// not return, since the system ends the process once it does. True when
// the event was handled.
bool HandleConsoleControl(unsigned long event);

// The words of the process's command line after the program's name, read
// from GetCommandLineW and put in code page 437.
std::vector<std::string> CommandLineArguments();

// Splits a command line into words as the C runtime does: blanks and tabs
// separate words outside double quotes, 2n backslashes before a quote stand
// for n and the quote opens or closes, 2n+1 stand for n and a literal quote,
// and "" inside quotes is a literal quote. The first word, the program's
// name, ends at its closing quote or first blank and knows no backslash rule.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

// Code page 437 to UTF-16, byte by byte: 0x00 to 0x7F as they are, 0x80 to
// 0xFF their letters, signs and box-drawing characters.
std::wstring WideFromCp437(std::string_view bytes);

// UTF-16 to code page 437. Returns false when some character has no byte
// there; each such character (a surrogate pair counts as one) becomes '?'.
bool Cp437FromWide(std::wstring_view wide, std::string* bytes);

// The errno value that stands for a Win32 error code: the failure numbers
// above the platform are made from it.
int ErrnoFromWin32(unsigned long error);

// The name handed to the system for `path`: UTF-16, as a "\\?\" full path
// made from the names of `path` exactly as they are ("\" or "/" between
// them, "." and ".." taken as the current and the parent directory), so
// that the system rewrites none of them (a trailing dot or blank stays, and
// no length limit applies); only the directory a relative path starts from
// is the system's (the current directory, the current drive's root). A
// name the system takes for a device (CON, NUL, COM1) and a path already
// of that form ("\\?\", "\\.\pipe\") are handed over as they are.
std::wstring SystemPath(const std::string& path);

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_PLATFORM_WIN32_H_

// The console: the screen the operator watches, reached through standard
// error. On a terminal the bytes show as code-page-437 glyphs; elsewhere the
// stream receives what the screen would finally show, row by row, so a row
// that was overwritten never appears.
#ifndef MAILSIFT_SUPPORT_CONSOLE_H_
#define MAILSIFT_SUPPORT_CONSOLE_H_

#include <string_view>

namespace mailsift {

// Starts the console of a run: an empty row, the mode read from the platform.
void ResetConsole();

// Writes bytes at the cursor; the row stays open.
void ConsoleWrite(std::string_view text);

// Writes bytes, then ends the row.
void ConsoleWriteLine(std::string_view text = {});

// Moves the cursor to column 1 of its row.
void CursorToRowStart();

// Blanks the row from the cursor to its end; the cursor stays.
void ClearToRowEnd();

// Writes out a row that is still open, without a line end (at the end of a
// run, whatever ended it).
void FinishConsole();

// After FinishConsole: writes `text` as a row of its own (a row left open is
// ended first), without acting on any stop signal. For the lines that tell
// how a failed run ended.
void ConsoleWriteClosingLine(std::string_view text);

// Acts on a pending stop signal. Ctrl-C: "^C" and a line end (only the line
// end on a terminal that already showed "^C"), then a stop with exit code
// 255. SIGTERM and SIGHUP: the line end, then a stop with 143 or 129. Called
// before every console output and file operation.
void CheckInterrupt();

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_CONSOLE_H_

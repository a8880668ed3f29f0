// The console: the screen the operator watches, reached through standard
// error. Every byte of a text written shows as its code-page-437 character,
// on a terminal and elsewhere alike, so no text read from a file, a
// directory or the command line can move the cursor, ring the bell or start
// an escape sequence; only the operations below act on the screen. Off a
// terminal the stream receives what the screen would finally show, row by
// row, so a row that was overwritten never appears.
#ifndef MAILSIFT_SUPPORT_CONSOLE_H_
#define MAILSIFT_SUPPORT_CONSOLE_H_

#include <string>
#include <string_view>

namespace mailsift {

// Starts the console of a run: an empty row, the mode read from the platform.
void ResetConsole();

// Writes the text at the cursor; the row stays open.
void ConsoleWrite(std::string_view text);

// The bytes the console writes for `text`: each byte as its code-page-437
// glyph, as UTF-8 where the locale is so, else as ASCII.
std::string ConsoleRendering(std::string_view text);

// Writes the text, then ends the row.
void ConsoleWriteLine(std::string_view text = {});

// Rings the bell and ends the row: byte 7 and a line end.
void ConsoleBellLine();

// Moves the cursor to column 1 of its row.
void CursorToRowStart();

// Blanks the row from the cursor to its end; the cursor stays.
void ClearToRowEnd();

// Writes `text` over the current row, which stays open for the next one to
// overwrite. On a terminal it is cut to one column less than the terminal's
// width, so that it never wraps onto a row the next one would not clear.
void ShowProgressRow(std::string_view text);

// Writes out a row that is still open, without a line end (at the end of a
// run, whatever ended it).
void FinishConsole();

// After FinishConsole: writes `text` as a row of its own (a row left open is
// ended first), without acting on any stop signal. For the lines that tell
// how a failed run ended.
void ConsoleWriteClosingLine(std::string_view text);

// Acts on a pending stop signal, unless stops are held: a stop with exit
// code 255 (Ctrl-C), 143 (SIGTERM) or 129 (SIGHUP), marked as a signal's.
// Called before every console output and file operation.
void CheckInterrupt();

// What the stop signal of a stop with `exit_code` shows, once the run has
// unwound: Ctrl-C "^C" and a line end (only the line end on a terminal that
// already showed "^C"), SIGTERM and SIGHUP the line end.
void ShowStopSignal(int exit_code);

// While one lives, stop signals wait: CheckInterrupt leaves them pending,
// and the first check after the last one goes takes them. For work that,
// once begun, must be done whole.
class HoldStops {
 public:
  HoldStops();
  ~HoldStops();
  HoldStops(const HoldStops&) = delete;
  HoldStops& operator=(const HoldStops&) = delete;
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_CONSOLE_H_

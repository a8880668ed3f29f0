#include "support/console.h"

#include <string>

#include "support/cp437.h"
#include "support/exit_codes.h"
#include "support/platform.h"
#include "support/stop.h"

namespace mailsift {
namespace {

struct ConsoleState {
  bool terminal = false;
  bool utf8 = false;
  std::string row;          // the open row, when not on a terminal
  std::size_t column = 0;   // the cursor within `row`
  bool row_has_text = false;  // text was written since the last line end
};

ConsoleState console;

// On a terminal, every byte that could move the cursor in ways the program
// did not mean, or start an escape sequence, is shown as its glyph instead.
void WriteToTerminal(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool passes = (byte >= 32 && byte < 127) || byte == 7 || byte == 8 || byte == 10 ||
                        byte == 13;
    if (passes) {
      shown.push_back(c);
    } else if (console.utf8) {
      shown.append(Cp437Glyph(byte));
    } else {
      shown.push_back(byte == 0 ? ' ' : '?');
    }
  }
  CurrentPlatform().WriteConsole(shown);
}

void PutOnRow(std::string_view text) {
  for (const char c : text) {
    if (console.column < console.row.size()) {
      console.row[console.column] = c;
    } else {
      console.row.push_back(c);
    }
    ++console.column;
  }
}

// Writes `text` at the cursor, as every console text is shown.
void Show(std::string_view text) {
  if (text.empty()) return;
  console.row_has_text = true;
  if (console.terminal) {
    WriteToTerminal(text);
  } else {
    PutOnRow(text);
  }
}

void EndRow() {
  console.row_has_text = false;
  if (console.terminal) {
    CurrentPlatform().WriteConsole("\n");
    return;
  }
  console.row.push_back('\n');
  CurrentPlatform().WriteConsole(console.row);
  console.row.clear();
  console.column = 0;
}

}  // namespace

void ResetConsole() {
  Platform& platform = CurrentPlatform();
  console = ConsoleState{};
  console.terminal = platform.ConsoleIsTerminal();
  console.utf8 = platform.LocaleIsUtf8();
}

void CheckInterrupt() {
  Platform& platform = CurrentPlatform();
  const StopSignal signal = platform.TakeStopSignal();
  int exit_code = kExitInterrupted;
  switch (signal) {
    case StopSignal::kNone: return;
    case StopSignal::kInterrupt:
      // A terminal that echoes control characters shows "^C" already.
      if (!(console.terminal && platform.ConsoleEchoesControlCharacters())) Show("^C");
      break;
    case StopSignal::kTerminate: exit_code = kExitTerminated; break;
    case StopSignal::kHangUp: exit_code = kExitHungUp; break;
  }
  EndRow();
  StopRun(exit_code);
}

void ConsoleWrite(std::string_view text) {
  CheckInterrupt();
  Show(text);
}

void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  EndRow();
}

void CursorToRowStart() {
  CheckInterrupt();
  if (console.terminal) {
    CurrentPlatform().WriteConsole("\r");
  } else {
    console.column = 0;
  }
}

void ClearToRowEnd() {
  CheckInterrupt();
  if (console.terminal) {
    CurrentPlatform().WriteConsole("\x1b[K");
  } else {
    console.row.resize(console.column);
    console.row_has_text = !console.row.empty();
  }
}

void FinishConsole() {
  if (console.terminal || console.row.empty()) return;
  CurrentPlatform().WriteConsole(console.row);
  console.row.clear();
  console.column = 0;
}

void ConsoleWriteClosingLine(std::string_view text) {
  if (console.row_has_text) EndRow();
  Show(text);
  EndRow();
}

}  // namespace mailsift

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
  std::string row;            // the open row's bytes, when not on a terminal
  std::size_t column = 0;     // the cursor within `row`
  bool row_has_text = false;  // text was written since the last line end
};

ConsoleState console;

// How many HoldStops live now.
int stops_held = 0;

// Every byte of `text` as the console shows it: one glyph, one column.
std::string Rendered(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) shown.append(ConsoleGlyph(static_cast<unsigned char>(c), console.utf8));
  return shown;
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
void PutText(std::string_view text) {
  if (text.empty()) return;
  console.row_has_text = true;
  if (console.terminal) {
    CurrentPlatform().WriteConsole(Rendered(text));
  } else {
    PutOnRow(text);
  }
}

// Ends the row with `ending`, the program's own control bytes.
void EndRow(std::string_view ending) {
  console.row_has_text = false;
  if (console.terminal) {
    CurrentPlatform().WriteConsole(ending);
    return;
  }
  std::string shown = Rendered(console.row);
  shown.append(ending);
  CurrentPlatform().WriteConsole(shown);
  console.row.clear();
  console.column = 0;
}

}  // namespace

std::string ConsoleRendering(std::string_view text) { return Rendered(text); }

void ResetConsole() {
  Platform& platform = CurrentPlatform();
  console = ConsoleState{};
  const ConsoleInfo info = platform.DescribeConsole();
  console.terminal = info.terminal;
  console.utf8 = info.utf8;
}

void CheckInterrupt() {
  if (stops_held > 0) return;
  int exit_code = kExitInterrupted;
  switch (CurrentPlatform().TakeStopSignal()) {
    case StopSignal::kNone: return;
    case StopSignal::kInterrupt: break;
    case StopSignal::kTerminate: exit_code = kExitTerminated; break;
    case StopSignal::kHangUp: exit_code = kExitHungUp; break;
  }
  RunStop stop{exit_code, false, FailurePlace::kNone};
  stop.signal = true;
  throw stop;
}

void ShowStopSignal(int exit_code) {
  // A terminal that echoes control characters shows "^C" already.
  if (exit_code == kExitInterrupted &&
      !(console.terminal && CurrentPlatform().DescribeConsole().echoes_control_characters)) {
    PutText("^C");
  }
  EndRow("\n");
}

HoldStops::HoldStops() { ++stops_held; }

HoldStops::~HoldStops() { --stops_held; }

void ConsoleWrite(std::string_view text) {
  CheckInterrupt();
  PutText(text);
}

void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  EndRow("\n");
}

void ConsoleBellLine() {
  CheckInterrupt();
  EndRow("\a\n");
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

void ShowProgressRow(std::string_view text) {
  CursorToRowStart();
  if (console.terminal) {
    // A width of 0 is unknown: nothing to cut to.
    const int width = CurrentPlatform().DescribeConsole().width;
    if (width > 0) text = text.substr(0, static_cast<std::size_t>(width - 1));
  }
  ConsoleWrite(text);
  ClearToRowEnd();
}

void FinishConsole() {
  if (console.terminal || console.row.empty()) return;
  CurrentPlatform().WriteConsole(Rendered(console.row));
  console.row.clear();
  console.column = 0;
}

void ConsoleWriteClosingLine(std::string_view text) {
  if (console.row_has_text) EndRow("\n");
  PutText(text);
  EndRow("\n");
}

}  // namespace mailsift

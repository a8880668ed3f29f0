#include "support/console.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/platform.h"
#include "support/stop.h"
#include "support/testing/fake_platform.h"

namespace mailsift {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() { ResetConsole(); }

  // Switches the fake screen to a terminal and starts the console anew.
  void UseTerminal(bool utf8) {
    fake_.set_terminal(true);
    fake_.set_utf8(utf8);
    ResetConsole();
  }

  // One progress row, as the spool scan writes it.
  static void Progress(const std::string& text) {
    CursorToRowStart();
    ConsoleWrite(text);
    ClearToRowEnd();
  }

  // Runs `action`, which must stop on a keyboard interrupt.
  static void ExpectInterruptStop(const std::function<void()>& action) {
    try {
      action();
      ADD_FAILURE() << "no stop";
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.exit_code, 255);
      EXPECT_FALSE(stop.is_failure);
    }
  }

  FakePlatform fake_;
  ScopedPlatform scoped_{fake_};
};

TEST_F(ConsoleTest, NonTerminalWritesWhatTheScreenFinallyShows) {
  Progress("scanning SPOOL/LONGNAME");
  Progress("scanning SPOOL/BOB");
  EXPECT_EQ(fake_.console(), "");  // the open row is held
  ConsoleWriteLine();              // an ended row is written at once
  EXPECT_EQ(fake_.console(), "scanning SPOOL/BOB\n");
  Progress("scanning SPOOL/CAROL");
  Progress("scanning SPOOL/X");
  ConsoleWriteLine("");
  ConsoleWriteLine("next");
  EXPECT_EQ(fake_.console(), "scanning SPOOL/BOB\nscanning SPOOL/X\nnext\n");
}

TEST_F(ConsoleTest, NonTerminalOverwritesWithoutClearingAndCutsAtClear) {
  ConsoleWrite("abcdef");
  CursorToRowStart();
  ConsoleWrite("XY");
  ConsoleWriteLine();
  ConsoleWrite("abcdef");
  CursorToRowStart();
  ConsoleWrite("XY");
  ClearToRowEnd();
  ConsoleWrite("Z");
  ConsoleWriteLine();
  EXPECT_EQ(fake_.console(), "XYcdef\nXYZ\n");
}

TEST_F(ConsoleTest, NonTerminalFinishWritesTheOpenRowWithoutLineEnd) {
  ConsoleWriteLine("done");
  ConsoleWrite("Runtime");
  FinishConsole();
  EXPECT_EQ(fake_.console(), "done\nRuntime");
  FinishConsole();  // nothing more to write
  EXPECT_EQ(fake_.console(), "done\nRuntime");
}

TEST_F(ConsoleTest, NonTerminalPassesBytesUnchanged) {
  ConsoleWriteLine("\xC4\xFE\x1b\x07\x7f");
  EXPECT_EQ(fake_.console(), "\xC4\xFE\x1b\x07\x7f\n");
}

TEST_F(ConsoleTest, TerminalMovesTheCursorWithControlSequences) {
  UseTerminal(/*utf8=*/true);
  CursorToRowStart();
  ConsoleWrite("scanning SPOOL/BOB");
  EXPECT_EQ(fake_.console(), "\rscanning SPOOL/BOB");  // shown at once
  ClearToRowEnd();
  ConsoleWriteLine();
  EXPECT_EQ(fake_.console(), "\rscanning SPOOL/BOB\x1b[K\n");
}

TEST_F(ConsoleTest, TerminalShowsCodePage437Glyphs) {
  UseTerminal(/*utf8=*/true);
  ConsoleWrite("\xC4");  // box-drawing horizontal
  ConsoleWrite("\xFE");  // black square
  ConsoleWrite("\x1b");  // ESC shows as its arrow, never starts a sequence
  ConsoleWrite("\x7f\x01\x84");
  ConsoleWrite("a\x07\x08\r\n");  // bell, backspace, CR and LF do their jobs
  EXPECT_EQ(fake_.console(),
            "\xE2\x94\x80"
            "\xE2\x96\xA0"
            "\xE2\x86\x90"
            "\xE2\x8C\x82\xE2\x98\xBA\xC3\xA4"
            "a\x07\x08\r\n");
}

TEST_F(ConsoleTest, TerminalWithoutUtf8ShowsQuestionMarks) {
  UseTerminal(/*utf8=*/false);
  ConsoleWriteLine("a\xC4\xFE\x1b\x7f\x01z");
  EXPECT_EQ(fake_.console(), "a?????z\n");
}

TEST_F(ConsoleTest, InterruptEndsTheRunAtTheNextConsoleWrite) {
  ConsoleWrite("scanning SPOOL/BOB");
  fake_.Interrupt();
  ExpectInterruptStop([] { ConsoleWrite("more"); });
  EXPECT_EQ(fake_.console(), "scanning SPOOL/BOB^C\n");
  ConsoleWriteLine("after");  // taken once: the next write goes on
  EXPECT_EQ(fake_.console(), "scanning SPOOL/BOB^C\nafter\n");
}

TEST_F(ConsoleTest, InterruptOnTerminal) {
  UseTerminal(/*utf8=*/true);
  fake_.Interrupt();
  ExpectInterruptStop([] { CursorToRowStart(); });
  EXPECT_EQ(fake_.console(), "^C\n");
}

// Each stop signal ends the open row; only Ctrl-C shows "^C", and not where
// the terminal has shown it already.
TEST_F(ConsoleTest, StopSignalsEndTheRowWithTheirExitCodes) {
  struct Case {
    const char* what;
    StopSignal signal;
    bool terminal;
    bool echoes_control;
    int exit_code;
    std::string console;
  };
  const Case cases[] = {
      {"Ctrl-C elsewhere", StopSignal::kInterrupt, false, true, 255, "scanning X^C\n"},
      {"Ctrl-C, echoing terminal", StopSignal::kInterrupt, true, true, 255, "scanning X\n"},
      {"Ctrl-C, terminal without echo", StopSignal::kInterrupt, true, false, 255,
       "scanning X^C\n"},
      {"SIGTERM", StopSignal::kTerminate, false, false, 143, "scanning X\n"},
      {"SIGTERM, echoing terminal", StopSignal::kTerminate, true, true, 143, "scanning X\n"},
      {"SIGHUP", StopSignal::kHangUp, true, false, 129, "scanning X\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    ScopedPlatform scoped(fake);
    fake.set_terminal(c.terminal);
    fake.set_echoes_control_characters(c.echoes_control);
    ResetConsole();
    ConsoleWrite("scanning X");
    fake.Signal(c.signal);
    fake.Interrupt();  // a second signal before the check changes nothing
    try {
      ConsoleWriteLine("never shown");
      ADD_FAILURE() << "no stop";
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.exit_code, c.exit_code);
      EXPECT_FALSE(stop.is_failure);
    }
    FinishConsole();
    EXPECT_EQ(fake.console(), c.console);
  }
}

TEST_F(ConsoleTest, ClosingLinesStartOnARowOfTheirOwnAndIgnoreSignals) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "elsewhere");
    FakePlatform fake;
    ScopedPlatform scoped(fake);
    fake.set_terminal(terminal);
    ResetConsole();
    ConsoleWriteLine("banner");
    ConsoleWrite("scanning X");
    FinishConsole();
    fake.Signal(StopSignal::kTerminate);
    ConsoleWriteClosingLine("first");
    ConsoleWriteClosingLine("second");
    EXPECT_EQ(fake.console(), "banner\nscanning X\nfirst\nsecond\n");
    EXPECT_EQ(fake.TakeStopSignal(), StopSignal::kTerminate);
  }
}

TEST_F(ConsoleTest, ClosingLineShowsItsBytesAsEveryConsoleText) {
  UseTerminal(/*utf8=*/true);
  ConsoleWriteClosingLine("mailsift: cannot open \"\x1b[2J\"");
  EXPECT_EQ(fake_.console(), "mailsift: cannot open \"\xE2\x86\x90[2J\"\n");
}

}  // namespace
}  // namespace mailsift

#include "support/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/platform.h"
#include "support/stop.h"
#include "support/testing/fake_platform.h"
#include "support/testing/test_toolkit.h"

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
  // The action must stop the run as Ctrl-C does; what the stop shows is
  // then written, as the top of the run writes it.
  static void ExpectInterruptStop(const std::function<void()>& action) {
    testing::ExpectStop(255, /*is_failure=*/false, action);
    ShowStopSignal(255);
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

// Text from a file, a directory or the command line never acts on the
// screen: every byte shows as a character, on a terminal and elsewhere alike.
TEST_F(ConsoleTest, EveryByteOfATextShowsAsItsCharacter) {
  const std::string hostile("a\n\r\b\a\x1b[2J\x00\x7f\xC4\xFE\x80\xFFz", 16);
  const std::string in_utf8 =
      "a"
      "\xE2\x97\x99"  // LF: inverse circle
      "\xE2\x99\xAA"  // CR: note
      "\xE2\x97\x98"  // BS: inverse bullet
      "\xE2\x80\xA2"  // BEL: bullet
      "\xE2\x86\x90"  // ESC: left arrow
      "[2J"
      " "             // NUL: a blank
      "\xE2\x8C\x82"  // DEL: house
      "\xE2\x94\x80"  // 0xC4: horizontal line
      "\xE2\x96\xA0"  // 0xFE: black square
      "\xC3\x87"      // 0x80: C cedilla
      "\xC2\xA0"      // 0xFF: no-break space
      "z";
  const std::string in_ascii =
      "a?????[2J?"
      "?-*?"
      "?z";  // split: no trigraphs
  for (const bool terminal : {false, true}) {
    for (const bool utf8 : {false, true}) {
      SCOPED_TRACE(std::string(terminal ? "terminal" : "not a terminal") +
                   (utf8 ? ", UTF-8" : ", no UTF-8"));
      FakePlatform fake;
      ScopedPlatform scoped(fake);
      fake.set_terminal(terminal);
      fake.set_utf8(utf8);
      ResetConsole();
      ConsoleWrite(hostile);
      ConsoleWriteLine(hostile.substr(0, 3));
      const std::string shown = utf8 ? in_utf8 : in_ascii;
      const std::string tail = utf8 ? "a\xE2\x97\x99\xE2\x99\xAA" : "a??";
      EXPECT_EQ(fake.console(), shown + tail + "\n");
    }
  }
}

TEST_F(ConsoleTest, NonTerminalRowModelCountsEachByteAsOneColumn) {
  fake_.set_utf8(true);
  ResetConsole();
  ConsoleWrite("\xC4\xC4\xC4x");
  CursorToRowStart();
  ConsoleWrite("\xFE");
  ConsoleWriteLine();
  EXPECT_EQ(fake_.console(), "\xE2\x96\xA0\xE2\x94\x80\xE2\x94\x80x\n");
}

TEST_F(ConsoleTest, BellLineIsByteSevenAndALineEnd) {
  ConsoleWrite("\a");  // a text's bell is only a character
  CursorToRowStart();
  ClearToRowEnd();
  ConsoleBellLine();
  ConsoleWrite("open");
  ConsoleBellLine();
  EXPECT_EQ(fake_.console(), "\a\nopen\a\n");
  UseTerminal(/*utf8=*/false);
  ConsoleWrite("\a");
  ConsoleBellLine();
  EXPECT_EQ(fake_.console(), "\a\nopen\a\n?\a\n");
}

TEST_F(ConsoleTest, ProgressRowIsCutToOneColumnLessThanTheTerminal) {
  struct Case {
    int width;
    const char* text;
    const char* screen;
  };
  const Case cases[] = {
      {20, "scanning SPOOL/ABCDEFGHIJ", "\rscanning SPOOL/ABCD\x1b[K"},
      {20, "scanning SPOOL/ABC", "\rscanning SPOOL/ABC\x1b[K"},
      {18, "scanning SPOOL/ABC", "\rscanning SPOOL/AB\x1b[K"},
      // A glyph of several UTF-8 bytes takes one column.
      {12, "scanning \xC4\xFE\xC4", "\rscanning \xE2\x94\x80\xE2\x96\xA0\x1b[K"},
      {1, "scanning SPOOL/A", "\r\x1b[K"},
      {0, "scanning SPOOL/ABCDEFGHIJ", "\rscanning SPOOL/ABCDEFGHIJ\x1b[K"},  // unknown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    FakePlatform fake;
    ScopedPlatform scoped(fake);
    fake.set_terminal(true);
    fake.set_utf8(true);
    fake.set_console_width(c.width);
    ResetConsole();
    ShowProgressRow(c.text);
    EXPECT_EQ(fake.console(), c.screen);
  }
}

TEST_F(ConsoleTest, ProgressRowIsWholeOffATerminal) {
  fake_.set_console_width(10);  // what a terminal would have
  ShowProgressRow("scanning SPOOL/LONGERNAME");
  ShowProgressRow("scanning SPOOL/BOB");
  FinishConsole();
  EXPECT_EQ(fake_.console(), "scanning SPOOL/BOB");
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
      {"Ctrl-C, terminal without echo", StopSignal::kInterrupt, true, false, 255, "scanning X^C\n"},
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
    testing::ExpectStop(c.exit_code, /*is_failure=*/false, [] { ConsoleWriteLine("never shown"); });
    ShowStopSignal(c.exit_code);
    FinishConsole();
    EXPECT_EQ(fake.console(), c.console);
  }
}

// Held, a stop signal waits: the check after the hold ends takes it.
TEST_F(ConsoleTest, HeldStopSignalIsTakenOnceTheHoldEnds) {
  fake_.Signal(StopSignal::kHangUp);
  {
    const HoldStops outer;
    {
      const HoldStops inner;
      ConsoleWriteLine("written whole");
    }
    ConsoleWriteLine("still held");
  }
  testing::ExpectStop(129, /*is_failure=*/false, [] { ConsoleWriteLine("never shown"); });
  EXPECT_EQ(fake_.console(), "written whole\nstill held\n");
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

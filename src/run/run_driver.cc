#include "run/run_driver.h"

#include <memory>
#include <new>

#include "config/name_lists.h"
#include "config/setup_files.h"
#include "notice/activity_log.h"
#include "notice/ndn_writer.h"
#include "notice/notice_template.h"
#include "run/command_line.h"
#include "screen/spool_scan.h"
#include "support/console.h"
#include "support/exit_codes.h"
#include "support/failure_numbers.h"
#include "support/stop.h"

namespace mailsift {
namespace {

void WriteBanner() {
  ConsoleWrite("MAILSIFT ");
  ConsoleWrite(kVersion);
  ConsoleWriteLine(" - returns incoming MG/I mail for excluded Internet usernames");
  ConsoleWriteLine("Written for UUPLUS spool screening; free to use and to pass on.");
}

void WriteStandardOutput(Platform& platform, std::string_view bytes) {
  int ignored = 0;
  platform.Write(platform.StandardOutput(), bytes.data(), bytes.size(), &ignored);
}

void Run(RunState& run, const std::vector<std::string>& arguments) {
  WriteBanner();
  RunSetup(run, CommandLineWords(arguments));
  ConsoleWriteLine();
  ScanSpool(run);
  CloseActivityLog(run);
  run.KnownNames.Release();
  run.UserIds.Release();
  WriteSummary(run);
}

}  // namespace

void RunSetup(RunState& run, const std::vector<Text>& words) {
  ParseCommandLine(words, run.Options);
  ReadSplitmConfig(run.Config);
  LoadExceptNames(run);
  LoadPasswordFile(run);
  ReadOutboundConfig(run.Config);
  OpenActivityLog(run);
  InitNdnSequence(run);
  CheckPostmaster(run);
  LoadNoticeTemplate(run);
  if (run.Options.AllMode) {
    LoadFtpName(run);
    LoadPostmasterAliases(run);
  }
}

void WriteSummary(const RunState& run) {
  const RunCounters& counters = run.Counters;
  ConsoleWriteLine();
  ConsoleWrite(std::to_string(counters.FilesExamined));
  ConsoleWriteLine(" spool files examined:");
  ConsoleWrite(std::to_string(counters.MessagesRead));
  ConsoleWrite(" batches to ");
  ConsoleWrite(std::to_string(counters.ExcludedFiles));
  if (run.Options.AllMode) {
    ConsoleWrite("/");
    ConsoleWrite(std::to_string(counters.UnknownFiles));
    ConsoleWrite(" excluded/unknown IDs, ");
  } else {
    ConsoleWrite(" excluded IDs, ");
  }
  ConsoleWrite(std::to_string(counters.NdnsReturned));
  ConsoleWriteLine(" NDNs returned.");
  if (counters.UnansweredMessages != 0) {
    ConsoleWrite(std::to_string(counters.UnansweredMessages));
    ConsoleWriteLine(" automatic or unaddressed messages not answered.");
  }
}

int RunMailsift(const std::vector<std::string>& arguments, Platform& platform) {
  ScopedPlatform scoped(platform);
  ResetConsole();
  int exit_code = kExitSuccess;
  std::string failure_message;
  {
    // The state goes before the message is written, so that every file the
    // run had open is closed (and an unfinished notice removed) first.
    auto run = std::make_unique<RunState>();
    try {
      Run(*run, arguments);
    } catch (const RunStop& stop) {
      exit_code = stop.exit_code;
      if (stop.is_failure) failure_message = FailureMessage(stop.exit_code, stop.place);
    } catch (const std::bad_alloc&) {
      exit_code = kFailureOutOfMemory;
      failure_message = FailureMessage(kFailureOutOfMemory, FailurePlace::kMemory);
    }
  }
  FinishConsole();
  if (!failure_message.empty()) WriteStandardOutput(platform, failure_message);
  return exit_code;
}

}  // namespace mailsift

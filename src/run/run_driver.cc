#include "run/run_driver.h"

#include <memory>
#include <new>
#include <optional>

#include "config/name_lists.h"
#include "config/setup_files.h"
#include "config/site_setup.h"
#include "notice/ndn_number.h"
#include "notice/ndn_writer.h"
#include "notice/notice_template.h"
#include "run/command_line.h"
#include "screen/batch_sink.h"
#include "screen/spool_scan.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/exit_codes.h"
#include "support/failure_numbers.h"
#include "support/run_counters.h"
#include "support/stop.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

// What one run keeps from its setup to its summary.
struct RunState {
  LocalTime Start;          // when the run began, which names its hold folder
  DirectoryLock SpoolLock;  // held to the end of the run
  SiteSetup Site;
  NoticeWriter Notices;
  RunCounters Counters;
};

// The notice writer as the scan's sink: one notice per batch.
class NoticeSink final : public BatchSink {
 public:
  NoticeSink(NoticeWriter& writer, RunCounters& counters) : writer_(writer), counters_(counters) {}

  void CheckRoomFor(std::size_t batches) override { mailsift::CheckRoomFor(writer_, batches); }

  void AnswerBatches(const BatchList& batches, const Text& username) override {
    BeginAnswer(writer_);
    batches.Visit([&](const Batch& batch) { WriteNdn(writer_, batch, username, counters_); });
  }

  void MakeDurable() override { MakeNoticesDurable(writer_); }
  void Settle() override { SettleAnswer(writer_); }
  void TakeBack() noexcept override { TakeBackAnswer(writer_, counters_); }

 private:
  NoticeWriter& writer_;
  RunCounters& counters_;
};

// The folder held spool files go to: "MAILSIFT.HLD/YYYYMMDD-HHMMSS/" in the
// current directory, from the run's start.
Text HoldFolderOf(const LocalTime& start) {
  const Text stamp = ZeroPad(start.year, 4) + ZeroPad(start.month, 2) + ZeroPad(start.day, 2) +
                     "-" + ZeroPad(start.hour, 2) + ZeroPad(start.minute, 2) +
                     ZeroPad(start.second, 2);
  return "MAILSIFT.HLD/" + stamp + "/";
}

void WriteBanner() {
  ConsoleWriteLine(kBannerFirstLine);
  ConsoleWriteLine(kBannerSecondLine);
}

// Whether standard output took all of `bytes`.
bool WriteStandardOutput(Platform& platform, std::string_view bytes) {
  int ignored = 0;
  const long put = platform.Write(kStandardOutput, bytes.data(), bytes.size(), &ignored);
  return put >= 0 && static_cast<std::size_t>(put) == bytes.size();
}

// The failure message on standard output, or on the console when standard
// output cannot take it (closed, full, a reader that went away), then the
// console line that names what failed.
void ReportFailure(Platform& platform, const RunStop& failure) {
  const std::string message = FailureMessage(failure.exit_code, failure.place);
  if (!WriteStandardOutput(platform, message)) {
    // A console line, with the console's own line end.
    ConsoleWriteClosingLine(std::string_view(message).substr(0, message.rfind("\r\n")));
  }
  ConsoleWriteClosingLine(FailureDiagnostic(failure));
}

// The setup steps in their order; returns only when all succeeded. The
// order is the order of the console lines and of the stops.
void RunSetup(RunState& run, const std::vector<Text>& words) {
  SiteSetup& site = run.Site;
  NoticeWriter& notices = run.Notices;
  ParseCommandLine(words, site.Options);
  const bool test_run = site.Options.TestRun;
  if (test_run) ConsoleWriteLine("TEST RUN: nothing is written, logged or deleted.");
  ReadSplitmConfig(site.Config);
  // A test run writes nothing that another run could meet, so it takes no
  // lock; nor does it open the log, so an unusable log does not stop it.
  if (!test_run) LockSpoolDirectory(site.Config, run.SpoolLock);
  LoadExceptNames(site.Config.PasswordDir, site.ExceptNames);
  LoadPasswordFile(site.Config.PasswordDir, site.KnownNames, site.UserIds);
  ReadOutboundConfig(site.Config);
  if (!test_run) notices.Log.Open(site.Config.LogName);
  notices.Outbox.Directory = site.Config.OutboundDir;
  const NoticeNumbering numbering = InitNdnSequence(notices.Outbox.Directory);
  notices.Outbox.NdnSequence = numbering.next;
  notices.Outbox.FreeNames = numbering.free_names;
  notices.OutboundSetting = site.Config.OutboundSetting;
  CheckPostmaster(site.UserIds, site.Options.Postmaster);
  notices.Template = LoadNoticeTemplate(site.Config.NoticeFile);
  if (site.Options.AllMode) {
    LoadFtpName(site.KnownNames);
    LoadPostmasterAliases(site.Config.AliasFile, site.KnownNames);
  }
  notices.Settings = NoticeSettings{site.Config.GatewayHost, site.Config.DomainName,
                                    site.Options.Postmaster, site.Options.IncludeHeader};
  notices.TestRun = test_run;
  // With /KEEP nothing is deleted, so nothing waits for the disk.
  ChooseNoticeDurability(notices, site.Options.DeleteSpool);
}

void WriteSummary(const RunCounters& counters, bool all_mode, bool test_run) {
  ConsoleWriteLine();
  ConsoleWrite(std::to_string(counters.FilesExamined));
  ConsoleWriteLine(" spool files examined:");
  ConsoleWrite(std::to_string(counters.MessagesRead));
  ConsoleWrite(" batches to ");
  ConsoleWrite(std::to_string(counters.ExcludedFiles));
  if (all_mode) {
    ConsoleWrite("/");
    ConsoleWrite(std::to_string(counters.UnknownFiles));
    ConsoleWrite(" excluded/unknown IDs, ");
  } else {
    ConsoleWrite(" excluded IDs, ");
  }
  ConsoleWrite(std::to_string(counters.NdnsReturned));
  ConsoleWriteLine(test_run ? " NDNs would be returned." : " NDNs returned.");
  if (counters.UnansweredMessages != 0) {
    ConsoleWrite(std::to_string(counters.UnansweredMessages));
    ConsoleWriteLine(" automatic or unaddressed messages not answered.");
  }
}

void Run(RunState& run, const std::vector<std::string>& arguments) {
  WriteBanner();
  RunSetup(run, CommandLineWords(arguments));
  ConsoleWriteLine();
  const SiteSetup& site = run.Site;
  const RunOptions& options = site.Options;
  // With /KEEP there is nothing to hold.
  const Text hold_folder =
      options.HoldSpool && options.DeleteSpool ? HoldFolderOf(run.Start) : Text();
  const ScanSettings scan{site.Config.SpoolDir, site.Config.DomainName,
                          options.AllMode,      options.DeleteSpool,
                          hold_folder,          options.TestRun};
  NoticeSink sink(run.Notices, run.Counters);
  ScanSpool(scan, site.ExceptNames, site.KnownNames, sink, run.Counters);
  run.Notices.Log.Close();
  run.Site.KnownNames.Release();
  run.Site.UserIds.Release();
  WriteSummary(run.Counters, options.AllMode, options.TestRun);
}

}  // namespace

int RunMailsift(const std::vector<std::string>& arguments, Platform& platform) {
  ScopedPlatform scoped(platform);
  ResetConsole();
  int exit_code = kExitSuccess;
  std::optional<RunStop> failure;
  {
    // The state goes before the message is written, so that every file the
    // run had open is closed (and an unfinished notice removed) first.
    auto run = std::make_unique<RunState>();
    try {
      run->Start = LocalTimeNow();
      Run(*run, arguments);
    } catch (const RunStop& stop) {
      exit_code = stop.exit_code;
      if (stop.is_failure) failure = stop;
      if (stop.signal) ShowStopSignal(stop.exit_code);
    } catch (const std::bad_alloc&) {
      exit_code = kFailureOutOfMemory;
      failure = RunStop{kFailureOutOfMemory, true, FailurePlace::kMemory};
    }
  }
  FinishConsole();
  if (failure) ReportFailure(platform, *failure);
  return exit_code;
}

}  // namespace mailsift

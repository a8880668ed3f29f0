#include "config/setup_files.h"

#include <optional>

#include "support/console.h"
#include "support/exit_codes.h"
#include "support/file_names.h"
#include "support/stop.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kSplitmConfigName = "SPLITM.CFG";
constexpr std::string_view kOutboundConfigName = "UUBBOUT.CFG";

// Directory settings are prefixes that file names are appended to. One that
// names an existing directory but lacks its separator gets "/" ("\" on Windows), so that
// "out" means the directory out and nothing is written or sought beside it.
void EndWithSeparator(Text& setting) {
  if (setting.empty() || setting.back() == '/' || setting.back() == '\\') return;
  const std::optional<FileStatus> status = NameStatus(setting);
  if (status && status->kind == FileKind::kDirectory) setting.push_back(kDirectorySeparator);
}

}  // namespace

void StopAfterError(int exit_code) {
  ConsoleWriteLine();
  ConsoleWriteLine("for help, type MAILSIFT ?");
  StopRun(exit_code);
}

void OpenRequired(const Text& name, TextFile& file) {
  if (FileExists(name)) {
    file.OpenForReading(name);
    return;
  }
  ConsoleWriteLine();
  ConsoleWrite("** ERROR: missing required file \"");
  ConsoleWrite(name);
  ConsoleWriteLine("\"");
  StopAfterError(kExitMissingFile);
}

void ReadSplitmConfig(SiteConfig& config) {
  TextFile file;
  OpenRequired(Text(kSplitmConfigName), file);
  Text* const fields[8] = {&config.SpoolDir,
                           nullptr,
                           &config.GatewayHost,
                           nullptr,
                           nullptr,
                           &config.PasswordDir,
                           &config.DomainName,
                           &config.LogName};
  for (Text* field : fields) {
    const Text line = file.ReadLine();
    if (field != nullptr) *field = line;
  }
  file.CloseFile();
  EndWithSeparator(config.SpoolDir);
  EndWithSeparator(config.PasswordDir);
}

void ReadOutboundConfig(SiteConfig& config) {
  TextFile file;
  OpenRequired(Text(kOutboundConfigName), file);
  config.OutboundDir = file.ReadLine();
  file.CloseFile();
  EndWithSeparator(config.OutboundDir);
}

void LockSpoolDirectory(const SiteConfig& config, DirectoryLock& lock) {
  if (lock.Take(config.SpoolDir) != DirectoryLock::Result::kHeldElsewhere) return;
  ConsoleBellLine();
  ConsoleWrite("** ERROR: spool directory \"");
  ConsoleWrite(config.SpoolDir);
  ConsoleWriteLine("\" is being screened by another run");
  StopRun(kExitSpoolDirectoryBusy);
}

}  // namespace mailsift

#include "config/setup_files.h"

#include <optional>
#include <utility>

#include "support/console.h"
#include "support/exit_codes.h"
#include "support/file_names.h"
#include "support/stop.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kSplitmConfigName = "SPLITM.CFG";
constexpr std::string_view kOutboundConfigName = "UUBBOUT.CFG";

bool EndsInSeparator(const Text& setting) {
  return !setting.empty() && (setting.back() == '/' || setting.back() == '\\');
}

// Directory settings are prefixes that file names are appended to. One that
// names an existing directory but lacks its separator gets "/" ("\" on Windows), so that
// "out" means the directory out and nothing is written or sought beside it.
void EndWithSeparator(Text& setting) {
  if (setting.empty() || EndsInSeparator(setting)) return;
  const std::optional<FileStatus> status = NameStatus(setting);
  if (status && status->kind == FileKind::kDirectory) setting.push_back(kDirectorySeparator);
}

// The spool and the outbound directory must be there: a spool setting that
// names none would screen nothing, and the scheduled import would then
// deliver the excluded mail; an outbound one would put the notices where the
// gateway never takes them. Gives `setting` its separator, or writes the
// missing-directory message naming it as written and stops with exit code 2.
void RequireDirectory(Text& setting) {
  const Text as_written = setting;
  EndWithSeparator(setting);
  if (EndsInSeparator(setting)) {
    const std::optional<FileStatus> status = NameStatus(setting);
    if (status && status->kind == FileKind::kDirectory) return;
  }
  ConsoleWriteLine();
  ConsoleWrite("** ERROR: missing required directory \"");
  ConsoleWrite(as_written);
  ConsoleWriteLine("\"");
  StopAfterError(kExitMissingFile);
}

}  // namespace

void StopAfterError(int exit_code) {
  ConsoleWriteLine();
  ConsoleWriteLine("for help, type MAILSIFT ?");
  StopRun(exit_code);
}

void OpenRequired(const Text& name, TextInput& input) {
  if (FileExists(name)) {
    input.Open(name);
    input.lines.SkipIfStartsWith(kUtf8ByteOrderMark);
    return;
  }
  ConsoleWriteLine();
  ConsoleWrite("** ERROR: missing required file \"");
  ConsoleWrite(name);
  ConsoleWriteLine("\"");
  StopAfterError(kExitMissingFile);
}

void ReadSplitmConfig(SiteConfig& config) {
  TextInput file;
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
    Text line = file.lines.ReadLine();
    CutTrailingBlanks(line);
    if (field != nullptr) *field = std::move(line);
  }
  file.Close();
  EndWithSeparator(config.PasswordDir);
  config.SpoolSetting = config.SpoolDir;
  RequireDirectory(config.SpoolDir);
}

void ReadOutboundConfig(SiteConfig& config) {
  TextInput file;
  OpenRequired(Text(kOutboundConfigName), file);
  config.OutboundDir = file.lines.ReadLine();
  file.Close();
  CutTrailingBlanks(config.OutboundDir);
  config.OutboundSetting = config.OutboundDir;
  RequireDirectory(config.OutboundDir);
}

void LockSpoolDirectory(const SiteConfig& config, DirectoryLock& lock) {
  if (lock.Take(config.SpoolDir) != DirectoryLock::Result::kHeldElsewhere) return;
  ConsoleBellLine();
  ConsoleWrite("** ERROR: spool directory \"");
  ConsoleWrite(config.SpoolSetting);
  ConsoleWriteLine("\" is being screened by another run");
  StopRun(kExitSpoolDirectoryBusy);
}

}  // namespace mailsift

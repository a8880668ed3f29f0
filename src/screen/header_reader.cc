#include "screen/header_reader.h"

#include <string_view>
#include <vector>

#include "support/byte_scan.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr UpperPrefix kEnvelopeTag("FROM ");
constexpr UpperPrefix kSenderTag("SENDER: ");
constexpr UpperPrefix kFromTag("FROM: ");
constexpr UpperPrefix kReplyToTag("REPLY-TO:");
constexpr UpperPrefix kErrorsToTag("ERRORS-TO:");
constexpr UpperPrefix kDateTag("DATE:");
constexpr UpperPrefix kReturnPathTag("RETURN-PATH:");
constexpr UpperPrefix kAutoSubmittedTag("AUTO-SUBMITTED:");
constexpr UpperPrefix kContentTypeTag("CONTENT-TYPE:");
constexpr std::string_view kReportType = "MULTIPART/REPORT";
constexpr UpperPrefix kMailerDaemon("MAILER-DAEMON");

// What a header said about its sender and date. The texts keep their room
// from one message to the next.
struct HeaderValues {
  Text Envelope;
  Text Sender;
  Text From;
  Text ErrorsTo;
  Text Date;
  // The header marks the message as written by mail software (a delivery
  // report, an automatic reply): no notice answers it, so that two programs
  // never trade notices.
  bool Automatic = false;
  // The envelope line that set Envelope marks it so; kept apart because a
  // later envelope line replaces it, as it replaces Envelope.
  bool AutomaticEnvelope = false;

  void Clear() {
    Envelope.clear();
    Sender.clear();
    From.clear();
    ErrorsTo.clear();
    Date.clear();
    Automatic = false;
    AutomaticEnvelope = false;
  }
};

// The address part of a header line, seen in the line.
std::string_view AddressPart(std::string_view line) {
  const std::size_t open = line.find('<');
  const std::size_t close = line.find('>');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    return line.substr(open + 1, close - open - 1);
  }
  return SplitFirstWord(line).rest;
}

// Whether `text` holds `tag` (upper case, ending in ":") so that its colon
// stands at `colon`, once a to z are upper-cased.
bool TagEndsAt(std::string_view text, std::size_t colon, const UpperPrefix& tag) {
  return colon + 1 >= tag.size() && tag.BegunBy(text.substr(colon + 1 - tag.size()));
}

enum class FieldTag { kNone, kReplyTo, kErrorsTo };

// Which of "REPLY-TO:" and "ERRORS-TO:" the line holds anywhere, once a to z
// are upper-cased; the reply tag wins over the errors tag. Both end in "O:",
// so only where that stands are they compared, and only in a line the
// reader marked as one that may hold it (`may_hold_o_colon`).
FieldTag FindFieldTag(std::string_view text, bool may_hold_o_colon) {
  if (!may_hold_o_colon) return FieldTag::kNone;
  FieldTag found = FieldTag::kNone;
  std::size_t colon = FindPair(text.data(), text.size(), 'O', ':');
  while (colon < text.size()) {
    if (TagEndsAt(text, colon, kReplyToTag)) return FieldTag::kReplyTo;
    if (TagEndsAt(text, colon, kErrorsToTag)) found = FieldTag::kErrorsTo;
    // The byte at colon + 1 follows a colon, so it cannot be the next one.
    const std::size_t next = colon + 1;
    colon = next + FindPair(text.data() + next, text.size() - next, 'O', ':');
  }
  return found;
}

// The fields whose value can mark a message as written by mail software.
enum class MarkField { kNone, kReturnPath, kAutoSubmitted, kContentType };

// Which of those fields the line starts: its tag begins the line, once a to z
// are upper-cased. `first` is the line's first byte upper-cased, which
// tells most lines apart at once.
MarkField StartedMarkField(std::string_view text, char first) {
  switch (first) {
    case 'R': return kReturnPathTag.BegunBy(text) ? MarkField::kReturnPath : MarkField::kNone;
    case 'A': return kAutoSubmittedTag.BegunBy(text) ? MarkField::kAutoSubmitted : MarkField::kNone;
    case 'C': return kContentTypeTag.BegunBy(text) ? MarkField::kContentType : MarkField::kNone;
    default: return MarkField::kNone;
  }
}

// The length of the tag of a field that StartedMarkField found.
std::size_t TagLength(MarkField field) {
  switch (field) {
    case MarkField::kReturnPath: return kReturnPathTag.size();
    case MarkField::kAutoSubmitted: return kAutoSubmittedTag.size();
    case MarkField::kContentType: return kContentTypeTag.size();
    case MarkField::kNone: break;
  }
  return 0;
}

// A body line starts a new message when its second word holds "@" and has
// its first "." at the second character or later. `rest` is the line less
// its first word; letter case takes no part.
bool StartsNewMessage(std::string_view rest) {
  const std::string_view candidate = SplitFirstWord(rest).word;
  const std::size_t dot = candidate.find('.');
  return candidate.find('@') != std::string_view::npos && dot != std::string_view::npos && dot >= 1;
}

// Whether an address word names the mailer daemon: its local part, before
// its last "@" (or the whole word), is MAILER-DAEMON in any letter case.
bool IsMailerDaemon(std::string_view word) {
  const std::size_t at = word.rfind('@');
  const std::string_view local = at == std::string_view::npos ? word : word.substr(0, at);
  return local.size() == kMailerDaemon.size() && kMailerDaemon.BegunBy(local);
}

// `text` from where its first word begins, past the blanks and TABs.
std::string_view FromFirstWord(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Whether an envelope line (less its first word) comes from mail software:
// its address word is empty, "<>" or the mailer daemon's.
bool IsAutomaticEnvelope(std::string_view envelope) {
  // Only a word that begins with "<" or "M" can be either of the last two,
  // so most envelopes are told apart without cutting the word off.
  const std::string_view start = FromFirstWord(envelope);
  if (start.empty()) return true;
  if (start.front() != '<' && UpperLetter(start.front()) != 'M') return false;
  const std::string_view word = SplitFirstWord(start).word;
  return word == "<>" || IsMailerDaemon(word);
}

// Whether a return address is the mailer daemon's. Its first word is the
// address: a comment or, for an envelope value, the date behind it is left
// out, and so are an "<" in front of it and a ">" behind it.
bool IsMailerDaemonAddress(std::string_view address) {
  const std::string_view start = FromFirstWord(address);
  if (start.empty() || (start.front() != '<' && UpperLetter(start.front()) != 'M')) {
    return false;  // most addresses
  }
  std::string_view word = SplitFirstWord(start).word;
  if (!word.empty() && word.front() == '<') word.remove_prefix(1);
  if (!word.empty() && word.back() == '>') word.remove_suffix(1);
  return IsMailerDaemon(word);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A Return-Path, Auto-Submitted or Content-Type value, read over the
// field's folded lines with its blanks and TABs taken out and a to z
// upper-cased. Its first characters tell all that is asked of it, so only
// those are kept.
class FieldValue {
 public:
  void Start(MarkField field, std::string_view text) {
    field_ = field;
    kept_.clear();
    Add(text);
  }
  bool open() const { return field_ != MarkField::kNone; }

  void Add(std::string_view text) {
    for (const char c : text) {
      if (kept_.size() == kKept) return;
      if (!IsBlank(c)) kept_.push_back(UpperLetter(c));
    }
  }

  // Ends the field; true when its value marks the message as automatic: a
  // Return-Path of "<>", an Auto-Submitted value that does not begin with
  // "no", a Content-Type that begins with "multipart/report" (RFC 6522: a
  // delivery status notification, a read receipt, an abuse report).
  bool Close() {
    const MarkField field = field_;
    field_ = MarkField::kNone;
    switch (field) {
      case MarkField::kReturnPath: return kept_ == "<>";
      case MarkField::kAutoSubmitted: return !kept_.starts_with("NO");
      case MarkField::kContentType: return kept_.starts_with(kReportType);
      case MarkField::kNone: break;
    }
    return false;
  }

 private:
  static constexpr std::size_t kKept = kReportType.size();
  MarkField field_ = MarkField::kNone;
  std::string kept_;
};

const Text& ChooseReturnAddress(const HeaderValues& values) {
  if (!values.ErrorsTo.empty()) return values.ErrorsTo;
  if (!values.Sender.empty()) return values.Sender;
  if (!values.From.empty()) return values.From;
  return values.Envelope;
}

// The header lines of the message being read. They stay views into the
// spool file's buffer, and are copied only when that buffer is about to
// change under them or when the message makes a batch: most headers are
// never copied.
class HeaderCopy final : public RefillObserver {
 public:
  void Add(std::string_view line) { views_.push_back(line); }

  void BeforeRefill() override {
    for (const std::string_view line : views_) saved_.Append(line);
    views_.clear();
  }

  // The lines as a list of their own, with no spare room; the copy is empty
  // afterwards.
  LineList Take() {
    std::size_t bytes = 0;
    for (const std::string_view line : views_) bytes += line.size();
    saved_.Visit([&bytes](std::string_view line) { bytes += line.size(); });
    LineList lines;
    lines.Reserve(bytes, saved_.Size() + views_.size());
    saved_.Visit([&lines](std::string_view line) { lines.Append(line); });
    for (const std::string_view line : views_) lines.Append(line);
    Clear();
    return lines;
  }

  void Clear() {
    saved_.Release();
    views_.clear();
  }

 private:
  LineList saved_;                       // lines the buffer no longer holds
  std::vector<std::string_view> views_;  // lines still in the buffer, after those
};

// Batches for a list of the whole file's: one wanted for each address the
// list lacks.
class ListTaker final : public BatchTaker {
 public:
  explicit ListTaker(BatchList& batches) : batches_(batches) {}
  bool Wants(const Text& address) override { return !batches_.Contains(address); }
  void Take(std::unique_ptr<Batch> batch) override { batches_.Add(std::move(batch)); }

 private:
  BatchList& batches_;
};

class HeaderReader {
 public:
  HeaderReader(LineReader& spool, bool starts_in_body, BatchTaker& taker, MessageCounts& counts)
      : spool_(spool), starts_in_body_(starts_in_body), taker_(taker), counts_(counts) {
    spool_.SetRefillObserver(&header_);
    spool_.MarkPair('O', ':');
  }
  ~HeaderReader() {
    spool_.SetRefillObserver(nullptr);
    spool_.MarkPair('\0', '\0');
  }
  HeaderReader(const HeaderReader&) = delete;
  HeaderReader& operator=(const HeaderReader&) = delete;

  void ReadAll() {
    if (starts_in_body_ && !SkipBody()) return;
    for (;;) {
      const std::string_view line = spool_.ReadLineView();
      header_.Add(line);
      if (TestHeaderLine(line)) {
        FinishMessage();
        if (!SkipBody()) return;
      } else if (spool_.AtEndOfFile()) {
        // The end cuts the header: the message ends there all the same, so
        // that its sender is told rather than its mail deleted unanswered.
        CloseField();
        FinishMessage();
        return;
      }
    }
  }

 private:
  // Makes the header tests in their order; true when the header has ended.
  // The tests see the line as if upper-cased, without a copy being made.
  // Beside them, a line that begins a Return-Path, Auto-Submitted or
  // Content-Type field starts that field, whatever the tests make of it.
  bool TestHeaderLine(std::string_view line) {
    if (field_.open()) {
      // A field goes on over the lines that begin with a blank or a TAB.
      if (!line.empty() && IsBlank(line.front())) {
        field_.Add(line);
      } else {
        CloseField();
      }
    }
    if (line.empty()) return true;  // no test before this one takes it
    const char first = UpperLetter(line.front());
    if (first == 'F') {
      if (kEnvelopeTag.BegunBy(line)) {
        values_.Envelope.assign(SplitFirstWord(line).rest);
        values_.AutomaticEnvelope = IsAutomaticEnvelope(values_.Envelope);
        return false;
      }
      if (kFromTag.BegunBy(line)) {
        values_.From.assign(AddressPart(line));
        return false;
      }
    } else if (first == 'S' && kSenderTag.BegunBy(line)) {
      values_.Sender.assign(AddressPart(line));
      return false;
    } else if (const MarkField field = StartedMarkField(line, first); field != MarkField::kNone) {
      field_.Start(field, line.substr(TagLength(field)));
    }
    switch (FindFieldTag(line, spool_.line_may_hold_pair())) {
      case FieldTag::kReplyTo: break;  // a reply address never takes part in the choice
      case FieldTag::kErrorsTo: values_.ErrorsTo.assign(AddressPart(line)); break;
      case FieldTag::kNone:
        if (first == 'D' && values_.Date.empty() && kDateTag.BegunBy(line)) {
          values_.Date.assign(SplitFirstWord(line).rest);
        }
        break;
    }
    return false;
  }

  // Ends the field being read; its value may mark the message. One field
  // that marks it is enough, whatever another says.
  void CloseField() {
    if (field_.open() && field_.Close()) values_.Automatic = true;
  }

  // The first message with an address wins; a later one's header is dropped.
  // A message from mail software, or one without an address, makes no batch.
  void FinishMessage() {
    const Text& address = ChooseReturnAddress(values_);
    ++counts_.read;
    if (address.empty() || values_.Automatic || values_.AutomaticEnvelope ||
        IsMailerDaemonAddress(address)) {
      ++counts_.unanswered;
    } else if (taker_.Wants(address)) {
      taker_.Take(MakeBatch(address, values_.Date, header_.Take()));
    }
    header_.Clear();
    values_.Clear();
  }

  // Passes over body lines up to the envelope line of the next message, whose
  // Envelope value is then kept in upper case; true when its header follows,
  // false at the end. An envelope line that ends the file is a message of
  // that line alone, finished here.
  // Lines that do not begin with "FROM " cannot start a message, so they are
  // passed over without being looked at one by one.
  bool SkipBody() {
    for (;;) {
      if (!spool_.SkipToLineStartingWith(kEnvelopeTag.text())) return false;  // the end
      const std::string_view line = spool_.ReadLineView();
      const std::string_view rest = SplitFirstWord(line).rest;
      if (!StartsNewMessage(rest)) {
        if (spool_.AtEndOfFile()) return false;
        continue;
      }
      values_.Envelope.assign(rest);
      UpStr(values_.Envelope);
      values_.AutomaticEnvelope = IsAutomaticEnvelope(values_.Envelope);
      // Held in the copy, which keeps it should the end test refill the
      // buffer, and taken out again when a header follows.
      header_.Add(line);
      if (!spool_.AtEndOfFile()) {
        header_.Clear();
        return true;
      }
      FinishMessage();
      return false;
    }
  }

  LineReader& spool_;
  const bool starts_in_body_;
  BatchTaker& taker_;
  MessageCounts& counts_;
  HeaderCopy header_;
  HeaderValues values_;
  FieldValue field_;  // the field being read that may mark the message
};

}  // namespace

Text ExtractAddress(const Text& line) { return Text(AddressPart(line)); }

void ReadSpoolMessages(LineReader& spool, BatchList& batches, MessageCounts& counts) {
  ListTaker taker(batches);
  ReadSpoolMessages(spool, false, taker, counts);
}

void ReadSpoolMessages(LineReader& spool, bool starts_in_body, BatchTaker& taker,
                       MessageCounts& counts) {
  HeaderReader(spool, starts_in_body, taker, counts).ReadAll();
}

}  // namespace mailsift

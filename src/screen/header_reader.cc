#include "screen/header_reader.h"

#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kEnvelopeTag = "FROM ";
constexpr std::string_view kSenderTag = "SENDER: ";
constexpr std::string_view kFromTag = "FROM: ";
constexpr std::string_view kReplyToTag = "REPLY-TO:";
constexpr std::string_view kErrorsToTag = "ERRORS-TO:";
constexpr std::string_view kDateTag = "DATE:";
constexpr std::string_view kReturnPathTag = "RETURN-PATH:";
constexpr std::string_view kAutoSubmittedTag = "AUTO-SUBMITTED:";
constexpr std::string_view kMailerDaemon = "MAILER-DAEMON";

// What a header said about its sender and date.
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
};

// Whether `text` holds `tag` (upper case, ending in ":") so that its colon
// stands at `colon`, once a to z are upper-cased.
bool TagEndsAt(std::string_view text, std::size_t colon, std::string_view tag) {
  return colon + 1 >= tag.size() && BeginsWithUpper(text.substr(colon + 1 - tag.size()), tag);
}

enum class FieldTag { kNone, kReplyTo, kErrorsTo, kReturnPath, kAutoSubmitted };

// Whether the line begins with `tag` (upper case, ending in ":"), once a to
// z are upper-cased; `colon` is where the line's first colon stands.
bool TagBeginsAt(std::string_view text, std::size_t colon, std::string_view tag) {
  return colon + 1 == tag.size() && BeginsWithUpper(text, tag);
}

// Which of "REPLY-TO:" and "ERRORS-TO:" the line holds anywhere, or else
// which of "RETURN-PATH:" and "AUTO-SUBMITTED:" it begins with, once a to z
// are upper-cased; the reply tag wins over the errors tag. All end in a
// colon, so one pass over the line's few colons finds them.
FieldTag FindFieldTag(std::string_view text) {
  std::size_t colon = text.find(':');
  FieldTag found = FieldTag::kNone;
  if (TagBeginsAt(text, colon, kReturnPathTag)) {
    found = FieldTag::kReturnPath;
  } else if (TagBeginsAt(text, colon, kAutoSubmittedTag)) {
    found = FieldTag::kAutoSubmitted;
  }
  for (; colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
    if (TagEndsAt(text, colon, kReplyToTag)) return FieldTag::kReplyTo;
    if (TagEndsAt(text, colon, kErrorsToTag)) found = FieldTag::kErrorsTo;
  }
  return found;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A body line starts a new message when its second word holds "@" and has
// its first "." at the second character or later.
bool StartsNewMessage(const Text& test_copy) {
  Text rest = WithoutFirstWord(test_copy);
  const Text candidate = NextWord(rest);
  const std::size_t dot = candidate.find('.');
  return Contains(candidate, "@") && dot != Text::npos && dot >= 1;
}

// Whether an address word names the mailer daemon: its local part, before
// its last "@" (or the whole word), is MAILER-DAEMON in any letter case.
bool IsMailerDaemon(std::string_view word) {
  const std::size_t at = word.rfind('@');
  const std::string_view local = at == std::string_view::npos ? word : word.substr(0, at);
  return local.size() == kMailerDaemon.size() && BeginsWithUpper(local, kMailerDaemon);
}

// `text` from where its first word begins, past the blanks and TABs.
std::string_view FromFirstWord(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Whether an envelope line (less its first word) comes from mail software:
// its address word is empty, "<>" or the mailer daemon's.
bool IsAutomaticEnvelope(const Text& envelope) {
  // Only a word that begins with "<>" or MAILER-DAEMON can be either of the
  // last two, so most envelopes are told apart without cutting the word off.
  const std::string_view start = FromFirstWord(envelope);
  if (start.empty()) return true;
  if (!BeginsWithUpper(start, "<>") && !BeginsWithUpper(start, kMailerDaemon)) return false;
  Text rest = envelope;
  const Text word = NextWord(rest);
  return word == "<>" || IsMailerDaemon(word);
}

// Whether a return address is the mailer daemon's. Its first word is the
// address: a comment or, for an envelope value, the date behind it is left
// out, and so are an "<" in front of it and a ">" behind it.
bool IsMailerDaemonAddress(const Text& address) {
  std::string_view start = FromFirstWord(address);
  if (!start.empty() && start.front() == '<') start.remove_prefix(1);
  if (!BeginsWithUpper(start, kMailerDaemon)) return false;  // most addresses
  Text rest = address;
  const Text first_word = NextWord(rest);
  std::string_view word = first_word;
  if (!word.empty() && word.front() == '<') word.remove_prefix(1);
  if (!word.empty() && word.back() == '>') word.remove_suffix(1);
  return IsMailerDaemon(word);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A Return-Path or Auto-Submitted value, read over the field's folded lines
// with its blanks and TABs taken out. Its first three characters tell all
// that is asked of it, so only those are kept.
class FieldValue {
 public:
  void Start(FieldTag tag, std::string_view text) {
    tag_ = tag;
    kept_.clear();
    Add(text);
  }
  bool open() const { return tag_ != FieldTag::kNone; }

  void Add(std::string_view text) {
    for (const char c : text) {
      if (kept_.size() == kKept) return;
      if (!IsBlank(c)) kept_.push_back(UpperLetter(c));
    }
  }

  // Ends the field; true when its value marks the message as automatic:
  // a Return-Path of "<>", an Auto-Submitted value that does not begin with
  // "no".
  bool Close() {
    const FieldTag tag = tag_;
    tag_ = FieldTag::kNone;
    if (tag == FieldTag::kReturnPath) return kept_ == "<>";
    return kept_.rfind("NO", 0) != 0;
  }

 private:
  static constexpr std::size_t kKept = 3;
  FieldTag tag_ = FieldTag::kNone;
  std::string kept_;
};

const Text& ChooseReturnAddress(const HeaderValues& values) {
  if (!values.ErrorsTo.empty()) return values.ErrorsTo;
  if (!values.Sender.empty()) return values.Sender;
  if (!values.From.empty()) return values.From;
  return values.Envelope;
}

class HeaderReader {
 public:
  HeaderReader(TextFile& spool, BatchList& batches, std::uint32_t& messages_read,
               std::uint32_t& messages_unanswered)
      : spool_(spool),
        batches_(batches),
        messages_read_(messages_read),
        messages_unanswered_(messages_unanswered) {}

  void ReadAll() {
    for (;;) {
      spool_.ReadLine(&line_);
      header_.Append(line_);
      if (TestHeaderLine()) {
        FinishMessage();
        SkipBody();
      }
      if (spool_.AtEndOfFile()) return;
    }
  }

 private:
  // Makes the header tests in their order; true when the header has ended.
  // The tests see the line as if upper-cased, without a copy being made.
  bool TestHeaderLine() {
    if (field_.open()) {
      // A field goes on over the lines that begin with a blank or a TAB.
      if (!line_.empty() && IsBlank(line_.front())) {
        field_.Add(line_);
      } else if (field_.Close()) {
        values_.Automatic = true;
      }
    }
    if (BeginsWithUpper(line_, kEnvelopeTag)) {
      values_.Envelope = WithoutFirstWord(line_);
      values_.AutomaticEnvelope = IsAutomaticEnvelope(values_.Envelope);
      return false;
    }
    if (BeginsWithUpper(line_, kSenderTag)) {
      values_.Sender = ExtractAddress(line_);
      return false;
    }
    if (BeginsWithUpper(line_, kFromTag)) {
      values_.From = ExtractAddress(line_);
      return false;
    }
    switch (FindFieldTag(line_)) {
      case FieldTag::kReplyTo:
        break;  // a reply address never takes part in the choice
      case FieldTag::kErrorsTo:
        values_.ErrorsTo = ExtractAddress(line_);
        break;
      case FieldTag::kReturnPath:
        field_.Start(FieldTag::kReturnPath, std::string_view(line_).substr(kReturnPathTag.size()));
        break;
      case FieldTag::kAutoSubmitted:
        field_.Start(FieldTag::kAutoSubmitted,
                     std::string_view(line_).substr(kAutoSubmittedTag.size()));
        break;
      case FieldTag::kNone:
        if (BeginsWithUpper(line_, kDateTag) && values_.Date.empty()) {
          values_.Date = WithoutFirstWord(line_);
        } else if (line_.empty()) {
          return true;
        }
        break;
    }
    return false;
  }

  // The first message with an address wins; a later one's header is dropped.
  // A message from mail software, or one without an address, makes no batch.
  void FinishMessage() {
    const Text& address = ChooseReturnAddress(values_);
    ++messages_read_;
    if (address.empty() || values_.Automatic || values_.AutomaticEnvelope ||
        IsMailerDaemonAddress(address)) {
      ++messages_unanswered_;
      header_.Release();
    } else if (batches_.Find(address).present) {
      header_.Release();
    } else {
      batches_.Add(MakeBatch(address, values_.Date, std::move(header_)));
      header_ = LineList();
    }
    values_ = HeaderValues{};
  }

  // Passes over body lines up to the envelope line of the next message, whose
  // Envelope value is then kept in upper case.
  // Lines that do not begin with "FROM " cannot start a message, so they are
  // passed over without being read into a text.
  void SkipBody() {
    for (;;) {
      if (!spool_.SkipToLineStartingWith(kEnvelopeTag)) return;  // the end
      spool_.ReadLine(&line_);
      test_copy_ = line_;
      UpStr(test_copy_);
      if (StartsNewMessage(test_copy_)) {
        values_.Envelope = WithoutFirstWord(test_copy_);
        values_.AutomaticEnvelope = IsAutomaticEnvelope(values_.Envelope);
      }
      if (spool_.AtEndOfFile() || !values_.Envelope.empty()) return;
    }
  }

  TextFile& spool_;
  BatchList& batches_;
  std::uint32_t& messages_read_;
  std::uint32_t& messages_unanswered_;
  LineList header_;
  HeaderValues values_;
  FieldValue field_;  // the Return-Path or Auto-Submitted field being read
  Text line_;
  Text test_copy_;
};

}  // namespace

Text ExtractAddress(const Text& line) {
  const std::size_t open = line.find('<');
  const std::size_t close = line.find('>');
  if (open != Text::npos && close != Text::npos && close > open) {
    return line.substr(open + 1, close - open - 1);
  }
  return WithoutFirstWord(line);
}

void ReadSpoolMessages(TextFile& spool, BatchList& batches, std::uint32_t& messages_read,
                       std::uint32_t& messages_unanswered) {
  HeaderReader(spool, batches, messages_read, messages_unanswered).ReadAll();
}

}  // namespace mailsift

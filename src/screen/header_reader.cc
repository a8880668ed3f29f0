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

// What a header said about its sender and date.
struct HeaderValues {
  Text Envelope;
  Text Sender;
  Text From;
  Text ErrorsTo;
  Text Date;
};

// Whether `text` holds `tag` (upper case, ending in ":") so that its colon
// stands at `colon`, once a to z are upper-cased.
bool TagEndsAt(std::string_view text, std::size_t colon, std::string_view tag) {
  return colon + 1 >= tag.size() && BeginsWithUpper(text.substr(colon + 1 - tag.size()), tag);
}

enum class FieldTag { kNone, kReplyTo, kErrorsTo };

// Which of "REPLY-TO:" and "ERRORS-TO:" the line holds anywhere, once a to z
// are upper-cased; the reply tag wins when both do. Both end in a colon, so
// one pass over the line's few colons finds them.
FieldTag FindFieldTag(std::string_view text) {
  FieldTag found = FieldTag::kNone;
  for (std::size_t colon = text.find(':'); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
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

const Text& ChooseReturnAddress(const HeaderValues& values) {
  if (!values.ErrorsTo.empty()) return values.ErrorsTo;
  if (!values.Sender.empty()) return values.Sender;
  if (!values.From.empty()) return values.From;
  return values.Envelope;
}

class HeaderReader {
 public:
  HeaderReader(TextFile& spool, BatchList& batches, std::uint32_t& messages_read)
      : spool_(spool), batches_(batches), messages_read_(messages_read) {}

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
    if (BeginsWithUpper(line_, kEnvelopeTag)) {
      values_.Envelope = WithoutFirstWord(line_);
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
    const FieldTag tag = FindFieldTag(line_);
    if (tag == FieldTag::kReplyTo) {
      // A reply address never takes part in the choice.
    } else if (tag == FieldTag::kErrorsTo) {
      values_.ErrorsTo = ExtractAddress(line_);
    } else if (BeginsWithUpper(line_, kDateTag) && values_.Date.empty()) {
      values_.Date = WithoutFirstWord(line_);
    } else if (line_.empty()) {
      return true;
    }
    return false;
  }

  // The first message with an address wins; a later one's header is dropped.
  void FinishMessage() {
    const Text& address = ChooseReturnAddress(values_);
    ++messages_read_;
    if (batches_.Find(address).present) {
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
      if (StartsNewMessage(test_copy_)) values_.Envelope = WithoutFirstWord(test_copy_);
      if (spool_.AtEndOfFile() || !values_.Envelope.empty()) return;
    }
  }

  TextFile& spool_;
  BatchList& batches_;
  std::uint32_t& messages_read_;
  LineList header_;
  HeaderValues values_;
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

void ReadSpoolMessages(TextFile& spool, BatchList& batches, std::uint32_t& messages_read) {
  HeaderReader(spool, batches, messages_read).ReadAll();
}

}  // namespace mailsift

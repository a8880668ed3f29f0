// A small model of how a spool file is read, written straight from the rules
// and sharing no code with the program, so that tests and fuzzers can check
// the program against it: the line reader, the word cutter, the address of
// a header line, and the header reader with its return-address choice and
// the messages it leaves unanswered.
#ifndef MAILSIFT_TESTS_CORPUS_SPOOL_MODEL_H_
#define MAILSIFT_TESTS_CORPUS_SPOOL_MODEL_H_

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mailsift::model {

inline constexpr std::size_t kLongestLine = 255;

// The text a reader sees: the bytes before the run of Ctrl-Z that may close
// them.
inline std::string_view Readable(std::string_view data) {
  const std::size_t last = data.find_last_not_of('\x1a');
  return data.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

// Reads lines off readable data: a CR or a LF ends a line, and a CR takes
// one LF right behind it along; a line keeps its first 255 bytes; at the end
// every read gives the empty line.
class LineReader {
 public:
  explicit LineReader(std::string_view data) : data_(Readable(data)) {}

  bool AtEnd() const { return at_ >= data_.size(); }

  std::string Next() { return std::string(NextView()); }

  // The next line as a view of the data.
  std::string_view NextView() {
    if (AtEnd()) return {};
    const std::size_t found = data_.find_first_of("\r\n", at_);
    const std::size_t end = found == std::string_view::npos ? data_.size() : found;
    const std::string_view line = data_.substr(at_, std::min(end - at_, kLongestLine));
    at_ = end;
    if (found != std::string_view::npos) {
      ++at_;
      if (data_[found] == '\r' && at_ < data_.size() && data_[at_] == '\n') ++at_;
    }
    return line;
  }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

// Every line of `data`, read until the end.
inline std::vector<std::string> Lines(std::string_view data) {
  std::vector<std::string> lines;
  LineReader reader(data);
  while (!reader.AtEnd()) lines.push_back(reader.Next());
  return lines;
}

// How many lines `data` holds.
inline std::size_t LineCount(std::string_view data) {
  std::size_t count = 0;
  for (LineReader reader(data); !reader.AtEnd(); reader.NextView()) ++count;
  return count;
}

inline std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

// The first word of `text` as the word cutter takes it: `before` is the run
// of blanks and TABs in front of it, `after` the run behind it, `rest` what
// follows; before + word + after + rest is the text.
struct Words {
  std::string before;
  std::string word;
  std::string after;
  std::string rest;
};

inline Words CutFirstWord(std::string_view text) {
  auto separator = [](char c) { return c == ' ' || c == '\t'; };
  auto word_character = [](char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 33 && code <= 122 && c != ',' && c != '=';
  };
  std::size_t i = 0;
  while (i < text.size() && separator(text[i])) ++i;
  Words words;
  words.before = std::string(text.substr(0, i));
  const std::size_t start = i;
  if (i < text.size()) ++i;
  while (i < text.size() && word_character(text[i])) ++i;
  while (i < text.size() && (text[i] == ',' || text[i] == '=')) ++i;
  words.word = std::string(text.substr(start, i - start));
  const std::size_t end = i;
  while (i < text.size() && separator(text[i])) ++i;
  words.after = std::string(text.substr(end, i - end));
  words.rest = std::string(text.substr(i));
  return words;
}

inline std::string WithoutFirstWord(std::string_view text) { return CutFirstWord(text).rest; }

// The address part of a header line.
inline std::string AddressOf(std::string_view line) {
  const std::size_t open = line.find('<');
  const std::size_t close = line.find('>');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    return std::string(line.substr(open + 1, close - open - 1));
  }
  return WithoutFirstWord(line);
}

// Whether the part of `word` before its last "@" (or all of it) is
// MAILER-DAEMON, letter case aside.
inline bool NamesMailerDaemon(std::string word) {
  const std::size_t at = word.rfind('@');
  if (at != std::string::npos) word.erase(at);
  return Upper(word) == "MAILER-DAEMON";
}

// An envelope value (the envelope line less "From") whose address word is
// empty, "<>" or the mailer daemon's.
inline bool AutomaticEnvelope(std::string_view envelope) {
  const std::string word = CutFirstWord(envelope).word;
  return word.empty() || word == "<>" || NamesMailerDaemon(word);
}

// A return address whose first word, less an "<" in front and a ">" behind,
// is the mailer daemon's.
inline bool MailerDaemonAddress(std::string_view address) {
  std::string word = CutFirstWord(address).word;
  if (!word.empty() && word.front() == '<') word.erase(0, 1);
  if (!word.empty() && word.back() == '>') word.pop_back();
  return NamesMailerDaemon(word);
}

// `text` without its blanks and TABs, upper-cased.
inline std::string Squeezed(std::string_view text) {
  std::string squeezed;
  for (const char c : text) {
    if (c != ' ' && c != '\t') squeezed.push_back(c);
  }
  return Upper(squeezed);
}

struct ModelBatch {
  std::string address;  // as the first message with it spelled it
  std::string date;
  std::vector<std::string> header;
};

struct SpoolReading {
  std::size_t messages = 0;
  // Messages with an empty return address or written by mail software,
  // which make no batch.
  std::size_t unanswered = 0;
  // By the upper-cased address, so in the order the notices are written.
  std::map<std::string, ModelBatch> batches;
};

// Whether a field that may mark a message as automatic, closed with all
// its folded lines, does: its tag, upper-cased, and its value as written.
inline bool MarksAutomatic(const std::string& tag, std::string_view value) {
  const std::string whole = Squeezed(value);
  if (tag == "RETURN-PATH:") return whole == "<>";
  if (tag == "AUTO-SUBMITTED:") return whole.compare(0, 2, "NO") != 0;
  return whole.compare(0, 16, "MULTIPART/REPORT") == 0;  // CONTENT-TYPE:
}

inline bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

inline bool Holds(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The reading of one spool file, message by message.
class SpoolReader {
 public:
  explicit SpoolReader(std::string_view data) : reader_(data) {}

  SpoolReading Read() {
    for (;;) {
      const std::string line = reader_.Next();
      header_.push_back(line);
      if (!TestHeaderLine(line)) {
        if (!reader_.AtEnd()) continue;
        // The end cuts the header: the message ends with the file.
        CloseField();
        Finish();
        break;
      }
      Finish();
      SkipBody();
      if (reader_.AtEnd()) break;
    }
    return reading_;
  }

 private:
  // Tests one header line; true when it ends the header.
  bool TestHeaderLine(const std::string& line) {
    const std::string test = Upper(line);
    if (!field_.empty()) {
      if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
        value_ += line;
      } else {
        CloseField();
      }
    }
    // Beside the tests below, which see every line as if these were not.
    for (const std::string_view tag : {"RETURN-PATH:", "AUTO-SUBMITTED:", "CONTENT-TYPE:"}) {
      if (StartsWith(test, tag)) {
        field_ = std::string(tag);
        value_ = line.substr(tag.size());
      }
    }
    if (StartsWith(test, "FROM ")) {
      envelope_ = WithoutFirstWord(line);
      automatic_envelope_ = AutomaticEnvelope(envelope_);
    } else if (StartsWith(test, "SENDER: ")) {
      sender_ = AddressOf(line);
    } else if (StartsWith(test, "FROM: ")) {
      from_ = AddressOf(line);
    } else if (Holds(test, "REPLY-TO:")) {
    } else if (Holds(test, "ERRORS-TO:")) {
      errors_to_ = AddressOf(line);
    } else if (StartsWith(test, "DATE:") && date_.empty()) {
      date_ = WithoutFirstWord(line);
    } else if (test.empty()) {
      return true;
    }
    return false;
  }

  void CloseField() {
    if (!field_.empty() && MarksAutomatic(field_, value_)) automatic_ = true;
    field_.clear();
  }

  void Finish() {
    const std::string& address = !errors_to_.empty() ? errors_to_
                                 : !sender_.empty()  ? sender_
                                 : !from_.empty()    ? from_
                                                     : envelope_;
    ++reading_.messages;
    if (address.empty() || automatic_ || automatic_envelope_ || MailerDaemonAddress(address)) {
      ++reading_.unanswered;
    } else {
      reading_.batches.try_emplace(Upper(address), ModelBatch{address, date_, header_});
    }
    header_.clear();
    envelope_.clear();
    sender_.clear();
    from_.clear();
    errors_to_.clear();
    date_.clear();
    automatic_ = false;
    automatic_envelope_ = false;
  }

  // Skips the body up to a line that starts a new message; an envelope line
  // that ends the file is a message of that line alone.
  void SkipBody() {
    for (;;) {
      const std::string line = reader_.Next();
      const std::string test = Upper(line);
      if (StartsWith(test, "FROM ")) {
        const std::string candidate = CutFirstWord(WithoutFirstWord(test)).word;
        const std::size_t dot = candidate.find('.');
        if (Holds(candidate, "@") && dot != std::string::npos && dot >= 1) {
          envelope_ = WithoutFirstWord(test);
          automatic_envelope_ = AutomaticEnvelope(envelope_);
          if (reader_.AtEnd()) {
            header_.push_back(line);
            Finish();
          }
        }
      }
      if (reader_.AtEnd() || !envelope_.empty()) return;
    }
  }

  LineReader reader_;
  SpoolReading reading_;
  std::vector<std::string> header_;
  std::string envelope_, sender_, from_, errors_to_, date_;
  bool automatic_ = false;
  bool automatic_envelope_ = false;
  // A field that may mark the message, still open to its folded lines: its
  // tag and its value so far.
  std::string field_, value_;
};

// Reads a whole spool file as the screening does.
inline SpoolReading ReadSpool(std::string_view data) { return SpoolReader(data).Read(); }

}  // namespace mailsift::model

#endif  // MAILSIFT_TESTS_CORPUS_SPOOL_MODEL_H_

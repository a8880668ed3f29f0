#include "notice/ndn_number.h"

#include "support/dir_search.h"
#include "support/failure_numbers.h"
#include "support/stop.h"
#include "support/text_util.h"

namespace mailsift {
namespace {

constexpr std::string_view kNoticePrefix = "$NDN";
constexpr std::string_view kNoticePattern = "$NDN*.";
constexpr std::size_t kNumberLength = 8;

bool ParseWholeNumber(std::string_view text, std::int32_t* number) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    // Checked at each digit, so a long text cannot overflow the 64-bit value. 2^31 itself has to
    // pass here, because -2147483648 is in range once negated.
    if (value > std::int64_t{1} << 31) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  *number = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

std::optional<std::int32_t> NoticeNumber(std::string_view name) {
  // substr throws when it starts past the end. A bare "$NDN" gets through and is rejected as an
  // empty number.
  if (name.size() < kNoticePrefix.size()) return std::nullopt;
  std::int32_t number = 0;
  if (!ParseWholeNumber(name.substr(kNoticePrefix.size(), kNumberLength), &number)) {
    return std::nullopt;
  }
  return number;
}

NoticeNumbering InitNdnSequence(const Text& outbound_dir) {
  std::int32_t highest = 0;
  std::int32_t taken = 0;
  DirSearch search;
  DirEntry entry;
  const Text pattern = outbound_dir + Text(kNoticePattern);
  for (bool found = search.SearchDirectory(pattern, &entry); found;
       found = search.NextEntry(&entry)) {
    const auto number = NoticeNumber(entry.name);
    if (!number) continue;
    if (*number > highest) highest = *number;
    // A name takes its number when it is spelt as that number's notice.
    if (*number >= 1 && *number <= kHighestNoticeNumber &&
        entry.name == NoticeName(Text(), *number)) {
      ++taken;
    }
  }
  return NoticeNumbering{highest + 1, kHighestNoticeNumber - taken};
}

Text NoticeName(const Text& outbound_dir, std::int32_t number) {
  return outbound_dir + Text(kNoticePrefix) + ZeroPad(number, 4);
}

std::int32_t NumberSearch::Next() {
  if (tried_ == kHighestNoticeNumber) FailRun(kFailureAccessDenied, FailurePlace::kCreateNotice);
  // The first call returns the starting number itself; from 9999, the second reaches 10000 and
  // wraps to 1.
  if (tried_ > 0) ++number_;
  if (number_ < 1 || number_ > kHighestNoticeNumber) number_ = 1;
  ++tried_;
  return number_;
}

}  // namespace mailsift

// The numbering of the notices: "$NDN0001" to "$NDN9999" in the outbound
// directory, numbered on from the highest one waiting there.
#ifndef MAILSIFT_NOTICE_NDN_NUMBER_H_
#define MAILSIFT_NOTICE_NDN_NUMBER_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/text.h"

namespace mailsift {

// The number of a waiting notice named `name` ("$NDN" and up to eight
// characters that convert whole to a signed 32-bit number), if it has one.
std::optional<std::int32_t> NoticeNumber(std::string_view name);

// What the notices waiting in the outbound directory leave a run.
struct NoticeNumbering {
  // The NdnSequence a run starts from: one more than the highest number
  // waiting, or 1 when none above 0 is.
  std::int32_t next = 1;
  // How many of the names "$NDN0001" to "$NDN9999" are free.
  std::int32_t free_names = 0;
};

// The numbering of `outbound_dir`, from one search of its "$NDN" names. A
// listing of the directory that fails stops the run with its failure
// number.
NoticeNumbering InitNdnSequence(const Text& outbound_dir);

// The highest number a notice's name carries: "$NDN" and four digits make
// an eight-character name.
inline constexpr std::int32_t kHighestNoticeNumber = 9999;

// The name of notice `number` in `outbound_dir`.
Text NoticeName(const Text& outbound_dir, std::int32_t number);

// The numbers to try for one notice: from `from` on, past 9999 again from 1,
// each at most once. When every one has been tried the run stops with
// failure 5.
class NumberSearch {
 public:
  explicit NumberSearch(std::int32_t from) : number_(from) {}

  std::int32_t Next();

 private:
  std::int32_t number_;
  std::int32_t tried_ = 0;
};

}  // namespace mailsift

#endif  // MAILSIFT_NOTICE_NDN_NUMBER_H_

/*
 * Compares two texts byte by byte, as they stand or with letters folded to capitals; length
 * decides only when the shorter text is the start of the longer. SortedSet calls either one
 * through its Ordering pointer at each halving step.
 */
#include "support/name_set.h"

#include <algorithm>

#include "support/text_util.h"

namespace mailsift {

int CompareExact(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Plain char may be signed, which would sort 0x80 before 0x7F.
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Folds as it compares rather than on copies: the order is the same.
int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(UpperLetter(a[i]));
    const auto y = static_cast<unsigned char>(UpperLetter(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace mailsift

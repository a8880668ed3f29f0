// Sorted sets of keyed items without repeats, searched by halving, and
// lists of lines kept in the order added. Both grow as long as memory lasts
// (std::bad_alloc then stops the run with failure 203).
#ifndef MAILSIFT_SUPPORT_NAME_SET_H_
#define MAILSIFT_SUPPORT_NAME_SET_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/failure_numbers.h"
#include "support/stop.h"
#include "support/text.h"

namespace mailsift {

// Orders two texts by their unsigned byte codes; a text that is the start of
// another sorts first. Returns <0, 0 or >0.
int CompareExact(std::string_view a, std::string_view b);

// As CompareExact on copies with a to z upper-cased; returns -1, 0 or 1. So
// "_" and the other codes between "Z" and "a" sort after every letter.
int CompareNoCase(std::string_view a, std::string_view b);

using Ordering = int (*)(std::string_view, std::string_view);

// A sorted set of owned items. `KeyOf` gives an item's key:
//   static std::string_view Key(const Item&).
// The kinds of set differ in their ordering, their key and how an item is
// released (the item's destructor).
template <typename Item, typename KeyOf>
class SortedSet {
 public:
  struct Place {
    bool present;
    std::size_t position;  // of the equal item, or where it would stand
  };

  explicit SortedSet(Ordering ordering) : ordering_(ordering) {}
  ~SortedSet() { Release(); }
  SortedSet(const SortedSet&) = delete;
  SortedSet& operator=(const SortedSet&) = delete;

  Place Find(std::string_view key) const {
    std::ptrdiff_t lower = 0;
    std::ptrdiff_t upper = static_cast<std::ptrdiff_t>(items_.size()) - 1;
    bool present = false;
    while (lower <= upper) {
      const std::ptrdiff_t middle = (lower + upper) / 2;
      const int order = ordering_(KeyOf::Key(*items_[static_cast<std::size_t>(middle)]), key);
      if (order < 0) {
        lower = middle + 1;
      } else {
        upper = middle - 1;
        if (order == 0) {
          present = true;
          lower = middle;
        }
      }
    }
    return Place{present, static_cast<std::size_t>(lower)};
  }

  // Puts the item in its place, unless an item with an equal key is there:
  // then the set keeps its own and the new one is dropped.
  void Add(std::unique_ptr<Item> item) {
    const Place place = Find(KeyOf::Key(*item));
    if (place.present) return;
    // Plain pointers, so that making room moves one block of memory.
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(place.position), nullptr);
    items_[place.position] = item.release();
  }

  // Stops with 213 for a position outside the set.
  const Item& ItemAt(std::size_t position) const {
    if (position >= items_.size()) FailRun(kFailureListIndex, FailurePlace::kListIndex);
    return *items_[position];
  }

  std::size_t Size() const { return items_.size(); }

  template <typename Visitor>
  void Visit(Visitor&& visit) const {
    for (const Item* item : items_) visit(*item);
  }

  // Releases every item, first to last.
  void Release() {
    for (Item* item : items_) delete item;
    items_.clear();
  }

 private:
  Ordering ordering_;
  std::vector<Item*> items_;  // owned
};

struct TextKey {
  static std::string_view Key(const Text& text) { return text; }
};

// A sorted set of names, each its own key.
class NameSet : public SortedSet<Text, TextKey> {
 public:
  using SortedSet::Add;
  using SortedSet::SortedSet;
  void Add(std::string_view name) { Add(std::make_unique<Text>(name)); }
};

// Lines in the order added. An empty line reads as the empty text, which is
// how an absent entry reads too. The bytes live in one block, so adding a
// line rarely allocates.
class LineList {
 public:
  // Adds a copy of `line` as the last entry.
  void Append(std::string_view line) {
    bytes_.append(line);
    ends_.push_back(bytes_.size());
  }

  // Stops with 213 for a position outside the list.
  std::string_view ItemAt(std::size_t position) const {
    if (position >= ends_.size()) FailRun(kFailureListIndex, FailurePlace::kListIndex);
    const std::size_t begin = position == 0 ? 0 : ends_[position - 1];
    return std::string_view(bytes_).substr(begin, ends_[position] - begin);
  }

  std::size_t Size() const { return ends_.size(); }

  // Makes room for `lines` more lines of `bytes` more bytes in all, so that
  // a list filled once holds no spare room.
  void Reserve(std::size_t bytes, std::size_t lines) {
    bytes_.reserve(bytes_.size() + bytes);
    ends_.reserve(ends_.size() + lines);
  }

  template <typename Visitor>
  void Visit(Visitor&& visit) const {
    for (std::size_t i = 0; i < ends_.size(); ++i) visit(ItemAt(i));
  }

  // Drops every entry; the list can be filled again from empty.
  void Release() {
    bytes_.clear();
    ends_.clear();
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;  // where each line ends in bytes_
};

}  // namespace mailsift

#endif  // MAILSIFT_SUPPORT_NAME_SET_H_

// The output list as one buffer: runs_ holds one entry per non-empty piece,
// in order, so the runs' ends never decrease and a piece is found by a
// binary search over them.
#include "piece_list.h"

#include <algorithm>

namespace morvane {

PieceList::PieceList(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) push_back(piece);
}

std::size_t PieceList::run_of(std::size_t i) const {
  auto it = std::lower_bound(runs_.begin(), runs_.end(), i,
                             [](const Run& run, std::size_t index) { return run.first < index; });
  return it != runs_.end() && it->first == i ? static_cast<std::size_t>(it - runs_.begin())
                                             : runs_.size();
}

std::size_t PieceList::start_of(std::size_t i) const {
  // The end of the last run before piece i.
  auto it = std::lower_bound(runs_.begin(), runs_.end(), i,
                             [](const Run& run, std::size_t index) { return run.first < index; });
  return it == runs_.begin() ? 0 : std::prev(it)->end;
}

std::string_view PieceList::operator[](std::size_t i) const {
  const std::size_t r = run_of(i);
  return r < runs_.size() ? piece_of_run(r) : std::string_view();
}

void PieceList::pop_back() {
  if (count_ == 0) return;
  if (!runs_.empty() && runs_.back().first + 1 == count_) {
    runs_.pop_back();
    text_.shorten(runs_.empty() ? 0 : runs_.back().end);
  }
  --count_;
}

void PieceList::clear() {
  text_.clear();
  runs_.clear();
  count_ = 0;
}

void PieceList::replace(std::size_t i, std::string_view s) {
  if (i >= count_) return;
  const std::size_t start = start_of(i);
  const std::size_t r = run_of(i);
  const std::size_t old_size = r < runs_.size() ? runs_[r].end - start : 0;
  text_.replace(start, old_size, s);
  // The runs after piece i move by the change in its size.
  auto next = std::upper_bound(runs_.begin(), runs_.end(), i,
                               [](std::size_t index, const Run& run) { return index < run.first; });
  for (auto it = next; it != runs_.end(); ++it) it->end = it->end - old_size + s.size();
  if (r < runs_.size()) {
    if (s.empty())
      runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(r));
    else
      runs_[r].end = start + s.size();
  } else if (!s.empty()) {
    runs_.insert(next, Run{i, start + s.size()});
  }
}

void PieceList::truncate(std::size_t n) {
  if (n >= text_.size()) return;
  // Whole pieces past n become empty; the one that reaches past n ends there.
  while (!runs_.empty() && runs_.back().end > n) {
    const std::size_t first = runs_.back().first;
    runs_.pop_back();
    const std::size_t start = runs_.empty() ? 0 : runs_.back().end;
    if (start < n) {
      runs_.push_back({first, n});
      break;
    }
  }
  text_.shorten(n);
}

void PieceList::reserve(std::size_t pieces, std::size_t bytes) {
  auto grow = [](auto& list, std::size_t more) {
    // Geometric, so that many small reservations stay linear.
    if (list.capacity() - list.size() < more)
      list.reserve(std::max(list.size() + more, 2 * list.capacity()));
  };
  grow(runs_, pieces);
  text_.reserve(bytes);
}

void PieceList::Buffer::grow(std::size_t more) {
  // Geometric, so that appends stay linear.
  const std::size_t capacity = std::max(size_ + more, 2 * capacity_);
  std::unique_ptr<char, SizedDelete> data(std::allocator<char>().allocate(capacity),
                                          SizedDelete{capacity});
  if (size_) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void PieceList::Buffer::append_growing(std::string_view s) {
  // s may view these bytes, which growing frees.
  const std::string copy = holds(s) ? std::string(s) : std::string();
  if (holds(s)) s = copy;
  grow(s.size());
  append(s);
}

void PieceList::Buffer::replace(std::size_t at, std::size_t length, std::string_view s) {
  if (holds(s)) {
    const std::string copy(s);
    replace(at, length, copy);
    return;
  }
  const std::size_t rest = size_ - at - length;
  if (s.size() > length) reserve(s.size() - length);
  char* base = data_.get();
  if (rest) std::memmove(base + at + s.size(), base + at + length, rest);
  if (!s.empty()) std::memcpy(base + at, s.data(), s.size());
  size_ = size_ - length + s.size();
}

}  // namespace morvane

// The output list as one buffer: the runs hold one entry per non-empty
// piece, in order, so their ends never decrease and a piece is found by a
// binary search over them.
#include "piece_list.h"

#include <algorithm>

namespace morvane {

namespace {

// The first run whose piece is not before piece i.
template <typename Runs>
auto first_run_from(const Runs& runs, std::size_t i) {
  return std::lower_bound(runs.begin(), runs.end(), i,
                          [](const auto& run, std::size_t index) { return run.first() < index; });
}

// The first run whose piece is after piece i.
template <typename Runs>
auto first_run_after(Runs& runs, std::size_t i) {
  return std::upper_bound(runs.begin(), runs.end(), i,
                          [](std::size_t index, const auto& run) { return index < run.first(); });
}

}  // namespace

template <typename Word>
BasicPieceList<Word>::BasicPieceList(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) push_back(piece);
}

template <typename Word>
std::string_view BasicPieceList<Word>::operator[](std::size_t i) const {
  return with_runs([&](const auto& runs) {
    auto it = first_run_from(runs, i);
    return it != runs.end() && it->first() == i
               ? piece_of_run(runs, static_cast<std::size_t>(it - runs.begin()))
               : std::string_view();
  });
}

template <typename Word>
bool BasicPieceList<Word>::operator==(const BasicPieceList& other) const {
  if (count_ != other.count_ || text() != other.text()) return false;
  return with_runs([&](const auto& mine) {
    return other.with_runs([&](const auto& theirs) {
      return std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
                        [](const auto& a, const auto& b) {
                          return a.first() == b.first() && a.end() == b.end();
                        });
    });
  });
}

template <typename Word>
void BasicPieceList<Word>::pop_back() {
  if (count_ == 0) return;
  with_runs([&](auto& runs) {
    if (!runs.empty() && runs.back().first() + 1 == count_) {
      runs.pop_back();
      text_.shorten(runs.empty() ? 0 : runs.back().end());
    }
  });
  --count_;
  set_room(count_);
}

template <typename Word>
void BasicPieceList<Word>::clear() {
  text_.clear();
  narrow_runs_.clear();
  wide_runs_ = {};
  narrow_limit_ = narrow_max;
  count_ = 0;
  set_room(0);
}

template <typename Word>
void BasicPieceList<Word>::replace(std::size_t i, std::string_view s) {
  if (i >= count_) return;
  std::size_t start = 0;
  std::size_t old_size = 0;
  with_runs([&](const auto& runs) {
    auto it = first_run_from(runs, i);
    if (it != runs.begin()) start = std::prev(it)->end();
    if (it != runs.end() && it->first() == i) old_size = it->end() - start;
  });
  // Piece i may gain a run, and the text grows by the change in its size.
  fit(std::max(i, text_.size() - old_size + s.size()));
  text_.replace(start, old_size, s);
  with_runs([&](auto& runs) {
    // The runs after piece i move by the change in its size.
    auto next = first_run_after(runs, i);
    for (auto it = next; it != runs.end(); ++it) it->set_end(it->end() - old_size + s.size());
    const bool had_run = next != runs.begin() && std::prev(next)->first() == i;
    if (had_run) {
      if (s.empty())
        runs.erase(std::prev(next));
      else
        std::prev(next)->set_end(start + s.size());
    } else if (!s.empty()) {
      runs.emplace(next, i, start + s.size());
    }
  });
  set_room(count_);
}

template <typename Word>
void BasicPieceList<Word>::truncate(std::size_t n) {
  if (n >= text_.size()) return;
  // Whole pieces past n become empty; the one that reaches past n ends there.
  with_runs([&](auto& runs) {
    while (!runs.empty() && runs.back().end() > n) {
      const std::size_t first = runs.back().first();
      runs.pop_back();
      const std::size_t start = runs.empty() ? 0 : runs.back().end();
      if (start < n) {
        runs.emplace_back(first, n);
        break;
      }
    }
  });
  text_.shorten(n);
  set_room(count_);
}

template <typename Word>
void BasicPieceList<Word>::reserve(std::size_t pieces, std::size_t bytes) {
  // Narrow runs take the room wide ones would for these pieces: reserved,
  // not written, it costs address space only, and spares a list with more
  // pieces than asked for a growth, in which the old runs and their copy
  // are both resident.
  constexpr std::size_t stretch = sizeof(WideRun) / sizeof(NarrowRun);
  const std::size_t room =
      narrow_limit_ && pieces <= ~std::size_t{0} / stretch ? pieces * stretch : pieces;
  with_runs([&](auto& runs) {
    // Geometric, so that many small reservations stay linear.
    if (runs.capacity() - runs.size() < room)
      runs.reserve(std::max(runs.size() + room, 2 * runs.capacity()));
  });
  text_.reserve(bytes);
  set_room(count_);
}

template <typename Word>
void BasicPieceList<Word>::push_beyond(std::string_view piece) {
  // The limit may only be out of date, as after a copy or a growth.
  text_.append(piece);
  if ((count_ | text_.size()) <= narrow_limit_)
    narrow_runs_.emplace_back(count_, text_.size());
  else
    add_wide_run(count_, text_.size());
  set_room(count_ + 1);
}

template <typename Word>
void BasicPieceList<Word>::set_room(std::size_t count) {
  const std::size_t size = text_.size();
  if (!narrow_limit_ || count > narrow_max || size > narrow_max) {
    text_.set_limit(0);
    return;
  }
  // Each non-empty piece adds one to the count and a byte at least to the
  // text, so the text may grow by as many bytes as pieces are left.
  const std::size_t pieces_left = narrow_max - count;
  text_.set_limit(pieces_left >= narrow_max - size ? narrow_max : size + pieces_left);
}

template <typename Word>
void BasicPieceList<Word>::add_wide_run(std::size_t first, std::size_t end) {
  fit(std::max(first, end));
  wide_runs_.emplace_back(first, end);
}

template <typename Word>
void BasicPieceList<Word>::widen() {
  // Once only: the runs stay wide, so a list that hovers at the limit
  // is not copied back and forth.
  wide_runs_.reserve(std::max(narrow_runs_.capacity(), narrow_runs_.size() + 1));
  for (const NarrowRun& run : narrow_runs_) wide_runs_.emplace_back(run.first(), run.end());
  narrow_runs_ = {};
  narrow_limit_ = 0;
  text_.set_limit(0);
}

template class BasicPieceList<std::uint32_t>;
// The tests' list: wide after 255 bytes or pieces, so that a short random
// sequence of operations crosses into wide runs many times.
template class BasicPieceList<std::uint8_t>;

void PieceBuffer::grow(std::size_t more) {
  // Geometric, so that appends stay linear.
  const std::size_t capacity = std::max(size_ + more, 2 * capacity_);
  std::unique_ptr<char, SizedDelete> data(std::allocator<char>().allocate(capacity),
                                          SizedDelete{capacity});
  if (size_) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void PieceBuffer::append_growing(std::string_view s) {
  // s may view these bytes, which growing frees.
  const std::string copy = holds(s) ? std::string(s) : std::string();
  if (holds(s)) s = copy;
  grow(s.size());
  append(s);
}

void PieceBuffer::replace(std::size_t at, std::size_t length, std::string_view s) {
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

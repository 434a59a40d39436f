// The output list as one buffer: a run ends each non-empty piece, in
// order, so their ends never decrease; the rare empty pieces are counted
// in gaps, which a binary search finds.
#include "piece_list.h"

#include <algorithm>

namespace morvane {

template <typename Word>
BasicPieceList<Word>::BasicPieceList(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) push_back(piece);
}

template <typename Word>
std::size_t BasicPieceList<Word>::empties_before(std::size_t r) const {
  auto it = std::upper_bound(gaps_.begin(), gaps_.end(), r,
                             [](std::size_t run, const Gap& gap) { return run < gap.run; });
  return it == gaps_.begin() ? 0 : std::prev(it)->empties;
}

template <typename Word>
typename BasicPieceList<Word>::Place BasicPieceList<Word>::place_of(std::size_t i) const {
  // The last gap whose first run is not after piece i gives the empty
  // pieces before i's run, if i has one.
  auto next = std::upper_bound(
      gaps_.begin(), gaps_.end(), i,
      [](std::size_t index, const Gap& gap) { return index < gap.run + gap.empties; });
  const std::size_t before = next == gaps_.begin() ? 0 : std::prev(next)->empties;
  const std::size_t r = i - before;
  const std::size_t stop = next == gaps_.end() ? run_count() : next->run;
  return r < stop ? Place{r, false} : Place{stop, true};
}

template <typename Word>
std::string_view BasicPieceList<Word>::operator[](std::size_t i) const {
  if (i >= count_) return {};
  const Place at = place_of(i);
  if (at.empty) return {};
  return with_runs([&](const auto& ends) { return piece_of_run(ends, at.run); });
}

template <typename Word>
bool BasicPieceList<Word>::operator==(const BasicPieceList& other) const {
  if (count_ != other.count_ || text() != other.text() || gaps_ != other.gaps_) return false;
  return with_runs([&](const auto& mine) {
    return other.with_runs([&](const auto& theirs) {
      return std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
                        [](std::size_t a, std::size_t b) { return a == b; });
    });
  });
}

template <typename Word>
void BasicPieceList<Word>::pop_back() {
  if (count_ == 0) return;
  --count_;
  if (trailing_empties_) {
    if (--trailing_empties_ == 0) set_room();
    return;
  }
  with_runs([&](auto& ends) {
    ends.pop_back();
    // The empty pieces before the last run now end the list.
    if (!gaps_.empty() && gaps_.back().run == ends.size()) {
      trailing_empties_ =
          gaps_.back().empties - (gaps_.size() > 1 ? gaps_[gaps_.size() - 2].empties : 0);
      gaps_.pop_back();
    }
    text_.shorten(ends.empty() ? 0 : ends.back());
  });
  set_room();
}

template <typename Word>
void BasicPieceList<Word>::clear() {
  text_.clear();
  narrow_ends_.clear();
  wide_ends_ = {};
  gaps_.clear();
  narrow_limit_ = narrow_max;
  count_ = 0;
  trailing_empties_ = 0;
  set_room();
}

template <typename Word>
void BasicPieceList<Word>::replace(std::size_t i, std::string_view s) {
  if (i >= count_) return;
  const Place at = place_of(i);
  const std::size_t start =
      with_runs([&](const auto& ends) { return at.run ? ends[at.run - 1] : 0; });
  const std::size_t old_size =
      at.empty ? 0 : with_runs([&](const auto& ends) { return ends[at.run] - start; });
  fit(text_.size() - old_size + s.size());
  text_.replace(start, old_size, s);
  with_runs([&](auto& ends) {
    // The runs after piece i move by the change in its size.
    for (std::size_t r = at.run + !at.empty; r < ends.size(); ++r)
      ends[r] = ends[r] - old_size + s.size();
    if (at.empty == s.empty()) {
      if (!at.empty) ends[at.run] = start + s.size();
      return;
    }
    // Piece i gains or loses its run: the gaps from there on are made
    // again from each run's piece index.
    const std::size_t from = at.run;
    std::vector<std::size_t> firsts;
    firsts.reserve(ends.size() - from + 1);
    for (std::size_t r = from; r < ends.size(); ++r) firsts.push_back(r + empties_before(r));
    const auto where = static_cast<std::ptrdiff_t>(from);
    if (at.empty) {
      ends.insert(ends.begin() + where, start + s.size());
      firsts.insert(firsts.begin(), i);
    } else {
      ends.erase(ends.begin() + where);
      firsts.erase(firsts.begin());
    }
    while (!gaps_.empty() && gaps_.back().run >= from) gaps_.pop_back();
    std::size_t empties = gaps_.empty() ? 0 : gaps_.back().empties;
    for (std::size_t k = 0; k < firsts.size(); ++k) {
      if (firsts[k] - (from + k) != empties) {
        empties = firsts[k] - (from + k);
        gaps_.push_back({from + k, empties});
      }
    }
    trailing_empties_ = count_ - ends.size() - empties;
  });
  set_room();
}

template <typename Word>
void BasicPieceList<Word>::truncate(std::size_t n) {
  if (n >= text_.size()) return;
  // Whole pieces past n become empty; the one that reaches past n ends there.
  with_runs([&](auto& ends) {
    while (!ends.empty() && ends.back() > n) {
      const std::size_t start = ends.size() > 1 ? ends[ends.size() - 2] : 0;
      if (start < n) {
        ends.back() = n;
        break;
      }
      ends.pop_back();
      ++trailing_empties_;
      if (!gaps_.empty() && gaps_.back().run == ends.size()) {
        trailing_empties_ +=
            gaps_.back().empties - (gaps_.size() > 1 ? gaps_[gaps_.size() - 2].empties : 0);
        gaps_.pop_back();
      }
    }
  });
  text_.shorten(n);
  set_room();
}

template <typename Word>
void BasicPieceList<Word>::reserve(std::size_t pieces, std::size_t bytes) {
  // Narrow runs take the room wide ones would for these pieces: reserved,
  // not written, it costs address space only, and spares a list with more
  // pieces than asked for a growth, in which the old runs and their copy
  // are both resident.
  constexpr std::size_t stretch = sizeof(std::size_t) / sizeof(Word);
  const std::size_t room =
      narrow_limit_ && pieces <= ~std::size_t{0} / stretch ? pieces * stretch : pieces;
  with_runs([&](auto& ends) {
    // Geometric, so that many small reservations stay linear.
    if (ends.capacity() - ends.size() < room)
      ends.reserve(std::max(ends.size() + room, 2 * ends.capacity()));
  });
  text_.reserve(bytes);
  set_room();
}

template <typename Word>
void BasicPieceList<Word>::push_other(std::string_view piece) {
  if (piece.empty())
    add_empty();
  else if (text_.append_within(piece))
    narrow_ends_.push_back(static_cast<Word>(text_.size()));
  else
    push_beyond(piece);
  ++count_;
}

template <typename Word>
void BasicPieceList<Word>::push_beyond(std::string_view piece) {
  // The limit may only be out of date, as after a copy or a growth.
  text_.append(piece);
  add_run(text_.size());
  set_room();
}

template <typename Word>
void BasicPieceList<Word>::add_run(std::size_t end) {
  if (trailing_empties_) {
    gaps_.push_back({run_count(), (gaps_.empty() ? 0 : gaps_.back().empties) + trailing_empties_});
    trailing_empties_ = 0;
  }
  fit(end);
  with_runs([&](auto& ends) { ends.push_back(end); });
}

template <typename Word>
void BasicPieceList<Word>::set_room() {
  // After empty pieces the next run needs a gap, which push_beyond() adds.
  text_.set_limit(narrow_limit_ && !trailing_empties_ ? narrow_max : 0);
}

template <typename Word>
void BasicPieceList<Word>::widen() {
  // Once only: the runs stay wide, so a list that hovers at the limit
  // is not copied back and forth.
  wide_ends_.reserve(std::max(narrow_ends_.capacity(), narrow_ends_.size() + 1));
  wide_ends_.assign(narrow_ends_.begin(), narrow_ends_.end());
  narrow_ends_ = {};
  narrow_limit_ = 0;
  text_.set_limit(0);
}

template class BasicPieceList<std::uint32_t>;
// The tests' list: wide after 255 bytes, so that a short random sequence
// of operations crosses into wide runs many times.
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

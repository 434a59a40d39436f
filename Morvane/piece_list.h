// PieceList: the converter's output list, the pieces of text in the order
// they were written. It reads like a list of strings, but all pieces live in
// one buffer, so a piece costs no allocation of its own and the pieces
// joined are that buffer (text()). A piece read is a view that stays valid
// until the list next changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvane {

// The bytes, grown by hand: room reserved is not written, so not
// resident, until used, and a short append stays inline. Besides its
// capacity it has a limit, which the owner sets and append_within() keeps
// to: a copy starts with none, so the owner sets it again.
class PieceBuffer {
 public:
  PieceBuffer() = default;
  PieceBuffer(const PieceBuffer& other) { append(other.view()); }
  PieceBuffer(PieceBuffer&& other) noexcept { *this = std::move(other); }
  PieceBuffer& operator=(const PieceBuffer& other) {
    if (this != &other) {
      size_ = 0;
      limit_ = 0;
      append(other.view());
    }
    return *this;
  }
  PieceBuffer& operator=(PieceBuffer&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    limit_ = std::exchange(other.limit_, 0);
    return *this;
  }

  std::string_view view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  void append(std::string_view s) {
    if (capacity_ - size_ < s.size())
      append_growing(s);
    else
      copy_in(s);
  }
  // Appends s if the text stays within the limit; false, and nothing
  // appended, if not.
  bool append_within(std::string_view s) {
    if (size_ + s.size() > limit_) return false;
    copy_in(s);
    return true;
  }
  // The limit, at most the capacity.
  void set_limit(std::size_t limit) { limit_ = limit < capacity_ ? limit : capacity_; }
  void lower_limit() { limit_ -= limit_ != 0; }
  void shorten(std::size_t n) { size_ = n; }
  void replace(std::size_t at, std::size_t length, std::string_view s);
  void reserve(std::size_t more) {
    if (capacity_ - size_ < more) grow(more);
  }
  void clear() { size_ = 0; }

 private:
  void copy_in(std::string_view s) {
    char* to = data_.get() + size_;
    const char* from = s.data();
    const std::size_t n = s.size();
    // Most pieces are a few bytes: two overlapping words copy them.
    if (n >= 8 && n <= 16) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0 && n < 4) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    } else if (n > 16) {
      std::memcpy(to, from, n);
    }
    size_ += n;
  }
  void grow(std::size_t more);
  void append_growing(std::string_view s);
  bool holds(std::string_view s) const {
    const std::less<const char*> before;
    return !before(s.data(), data_.get()) && before(s.data(), data_.get() + capacity_);
  }
  // Given back with its size, which a program's allocator may need to
  // take the block again.
  struct SizedDelete {
    std::size_t bytes;
    void operator()(char* p) const { std::allocator<char>().deallocate(p, bytes); }
  };
  std::unique_ptr<char, SizedDelete> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t limit_ = 0;
};

template <typename Word>
class BasicPieceList {
  static_assert(std::is_unsigned_v<Word> && sizeof(Word) <= sizeof(std::size_t));
  static constexpr std::size_t narrow_max = std::numeric_limits<Word>::max();

  // A run starts at each non-empty piece: piece first() ends at end() in the
  // buffer, and so do the empty pieces after it up to the next run.
  template <typename Value>
  class Run {
   public:
    Run(std::size_t first, std::size_t end)
        : first_(static_cast<Value>(first)), end_(static_cast<Value>(end)) {}
    std::size_t first() const { return first_; }
    std::size_t end() const { return end_; }
    void set_end(std::size_t end) { end_ = static_cast<Value>(end); }

   private:
    Value first_;
    Value end_;
  };

 public:
  BasicPieceList() = default;
  BasicPieceList(std::initializer_list<std::string_view> pieces);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](std::size_t i) const;
  std::string_view back() const {
    // The narrow runs are empty once wide, and the wide ones while narrow:
    // the test the narrow runs need anyway tells which are in use.
    return !narrow_runs_.empty() ? last_piece(narrow_runs_) : last_piece(wide_runs_);
  }
  // The pieces joined.
  std::string_view text() const { return text_.view(); }

  void push_back(std::string_view piece) {
    // The buffer's limit is where a narrow run's index or end would no
    // longer fit (set_room()): below it, a piece costs no test of its own.
    if (piece.empty())
      text_.lower_limit();
    else if (text_.append_within(piece))
      narrow_runs_.emplace_back(count_, text_.size());
    else
      push_beyond(piece);
    ++count_;
  }
  // One piece of these parts joined.
  void push_back(std::initializer_list<std::string_view> parts) {
    const std::size_t was = text_.size();
    for (std::string_view part : parts) text_.append(part);
    if (text_.size() == was)
      text_.lower_limit();
    else if ((count_ | text_.size()) <= narrow_limit_)
      narrow_runs_.emplace_back(count_, text_.size());
    else
      add_wide_run(count_, text_.size());
    ++count_;
  }
  void pop_back();
  void clear();
  // Piece i becomes s; the text of the pieces after it moves.
  void replace(std::size_t i, std::string_view s);
  // Shortens the joined text to its first n bytes: pieces reaching past n
  // end at n, the empty ones keep their places.
  void truncate(std::size_t n);
  // Room for that many more non-empty pieces and bytes.
  void reserve(std::size_t pieces, std::size_t bytes);

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    const_iterator() = default;
    std::string_view operator*() const {
      return list_->with_runs([&](const auto& runs) {
        return run_ < runs.size() && runs[run_].first() == index_ ? list_->piece_of_run(runs, run_)
                                                                  : std::string_view();
      });
    }
    const_iterator& operator++() {
      list_->with_runs([&](const auto& runs) {
        if (run_ < runs.size() && runs[run_].first() == index_) ++run_;
      });
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    friend class BasicPieceList;
    const_iterator(const BasicPieceList* list, std::size_t index, std::size_t run)
        : list_(list), index_(index), run_(run) {}
    const BasicPieceList* list_ = nullptr;
    std::size_t index_ = 0;
    std::size_t run_ = 0;  // the first run whose piece is not before index_
  };
  const_iterator begin() const { return {this, 0, 0}; }
  const_iterator end() const {
    return {this, count_, with_runs([](const auto& runs) { return runs.size(); })};
  }

  // The same pieces, whichever width either list's runs have.
  bool operator==(const BasicPieceList& other) const;

 private:
  using NarrowRun = Run<Word>;
  using WideRun = Run<std::size_t>;

  // f applied to the runs in use, narrow or wide; each operation is written
  // once for both.
  template <typename F>
  decltype(auto) with_runs(F&& f) const {
    return narrow_limit_ ? f(narrow_runs_) : f(wide_runs_);
  }
  template <typename F>
  decltype(auto) with_runs(F&& f) {
    return narrow_limit_ ? f(narrow_runs_) : f(wide_runs_);
  }
  template <typename Runs>
  std::string_view piece_of_run(const Runs& runs, std::size_t r) const {
    const std::size_t start = r ? runs[r - 1].end() : 0;
    return {text_.view().data() + start, runs[r].end() - start};
  }
  template <typename Runs>
  std::string_view last_piece(const Runs& runs) const {
    return !runs.empty() && runs.back().first() + 1 == count_ ? piece_of_run(runs, runs.size() - 1)
                                                              : std::string_view();
  }
  // push_back() of a non-empty piece past the buffer's limit.
  void push_beyond(std::string_view piece);
  // The run of piece `first` ending at `end` in the wide runs, which
  // become the ones in use if they were not.
  void add_wide_run(std::size_t first, std::size_t end);
  // Sets the buffer's limit for a list of `count` pieces: while narrow, the
  // end the text may grow to in non-empty pieces, each a byte at least,
  // before a run's index or end would not fit; 0 once wide.
  void set_room(std::size_t count);
  // Makes the runs wide if `largest`, a piece index or buffer offset about
  // to be stored, does not fit the narrow word.
  void fit(std::size_t largest) {
    if (largest > narrow_limit_ && narrow_limit_) widen();
  }
  void widen();

  PieceBuffer text_;
  // The runs while every index and offset fits the narrow word, then the
  // wide ones for good (until clear()): the narrow halve the memory of a
  // list of many short pieces.
  std::vector<NarrowRun> narrow_runs_;
  std::vector<WideRun> wide_runs_;
  // The largest index or offset a narrow run takes; 0 once wide, so that
  // no run fits, as every run ends past 0.
  std::size_t narrow_limit_ = narrow_max;
  std::size_t count_ = 0;
};

extern template class BasicPieceList<std::uint32_t>;
extern template class BasicPieceList<std::uint8_t>;

// Runs of 8 bytes up to 4 GB of text and 2^32 pieces, of 16 beyond.
using PieceList = BasicPieceList<std::uint32_t>;

}  // namespace morvane

// A bump allocator for one parsed document: nodes, attributes and decoded
// text live here and are released together. Blocks never move, so every
// pointer and view handed out stays valid until the arena is destroyed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvane::html {

class Arena {
 public:
  Arena() = default;
  // size_hint: the input's length. A small input starts with a small block
  // (a short conversion pays for every page it touches); blocks then double.
  explicit Arena(std::size_t size_hint)
      : block_(std::clamp(kFirstBlockPerByte * std::min(size_hint, kFirstBlockMax), kMinBlock,
                          kFirstBlockMax)) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (void* b : blocks_) std::free(b);
  }

  // Objects take a block from its start, 8-aligned; bytes from its end,
  // unaligned: neither pays for padding in the common case.
  void* allocate(std::size_t size, std::size_t align = kAlign) {
    if (align > kAlign) return own_block(size, align);
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (size > static_cast<std::size_t>(end_ - next_)) return allocate_in_new_block(size, false);
    char* p = next_;
    next_ += size;
    return p;
  }
  char* allocate_bytes(std::size_t size) {
    if (size > static_cast<std::size_t>(end_ - next_)) {
      return static_cast<char*>(allocate_in_new_block(size, true));
    }
    end_ -= size;
    return end_;
  }

  template <typename T, typename... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    static_assert(alignof(T) <= kAlign);
    return new (allocate(sizeof(T))) T{std::forward<Args>(args)...};
  }

  template <typename T>
  T* make_array(std::size_t n) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    static_assert(alignof(T) <= kAlign);
    T* p = static_cast<T*>(allocate(sizeof(T) * (n ? n : 1)));
    for (std::size_t i = 0; i < n; ++i) new (p + i) T{};
    return p;
  }

  std::string_view copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = allocate_bytes(s.size());
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

 private:
  static constexpr std::size_t kAlign = 8;
  // A document takes 2.5 to 4 bytes of arena for each byte of input (the
  // python docs' pages): one first block holds a short input's whole tree.
  static constexpr std::size_t kFirstBlockPerByte = 4;
  static constexpr std::size_t kMinBlock = std::size_t{4} << 10;
  static constexpr std::size_t kFirstBlockMax = std::size_t{64} << 10;
  static constexpr std::size_t kMaxBlock = std::size_t{1} << 20;

  // Out of line, so that the common cases above stay a few instructions
  // wherever they are inlined.
  [[gnu::noinline]] void* allocate_in_new_block(std::size_t size, bool bytes) {
    // Large requests get a block of their own so that the current one stays in use.
    if (size > block_ / 4) return own_block(size, kAlign);
    if (!blocks_.empty()) block_ = std::min(2 * block_, kMaxBlock);
    next_ = static_cast<char*>(new_block(block_));
    end_ = next_ + block_;
    // Fits now: size is at most a quarter block.
    return bytes ? static_cast<void*>(allocate_bytes(size)) : allocate(size);
  }
  void* new_block(std::size_t size) {
    void* b = std::malloc(size);
    if (!b) throw std::bad_alloc();
    blocks_.push_back(b);
    return b;
  }
  void* own_block(std::size_t size, std::size_t align) {
    char* b = static_cast<char*>(new_block(size + align));
    std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(b) % align) % align;
    return b + pad;
  }

  std::size_t block_ = kFirstBlockMax;  // the size of the next block
  std::vector<void*> blocks_;
  // The free room of the current block: objects are taken from next_
  // upwards, bytes from end_ downwards.
  char* next_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace morvane::html

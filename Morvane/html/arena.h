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

  void* allocate(std::size_t size, std::size_t align = alignof(std::max_align_t)) {
    std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
    if (size + pad > left_) return allocate_in_new_block(size, align);
    char* p = next_ + pad;
    next_ = p + size;
    left_ -= size + pad;
    return p;
  }

  template <typename T, typename... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    return new (allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
  }

  template <typename T>
  T* make_array(std::size_t n) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    T* p = static_cast<T*>(allocate(sizeof(T) * (n ? n : 1), alignof(T)));
    for (std::size_t i = 0; i < n; ++i) new (p + i) T{};
    return p;
  }

  std::string_view copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

 private:
  // A document takes 2.5 to 4 bytes of arena for each byte of input (the
  // python docs' pages): one first block holds a short input's whole tree.
  static constexpr std::size_t kFirstBlockPerByte = 4;
  static constexpr std::size_t kMinBlock = std::size_t{4} << 10;
  static constexpr std::size_t kFirstBlockMax = std::size_t{64} << 10;
  static constexpr std::size_t kMaxBlock = std::size_t{1} << 20;

  // Out of line, so that the common case above stays a few instructions
  // wherever it is inlined.
  [[gnu::noinline]] void* allocate_in_new_block(std::size_t size, std::size_t align) {
    // Large requests get a block of their own so that the current one stays in use.
    if (size + align > block_ / 4) return own_block(size, align);
    if (!blocks_.empty()) block_ = std::min(2 * block_, kMaxBlock);
    next_ = static_cast<char*>(new_block(block_));
    left_ = block_;
    return allocate(size, align);  // fits now: size + align is at most a quarter block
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
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace morvane::html

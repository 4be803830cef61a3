// An allocator whose value-initialization leaves a double as it is, so that a
// table can be sized without being written: its pages are then first touched
// by whoever fills it (the reading threads), not by one thread writing zeros.
#pragma once

#include <memory>
#include <utility>

namespace velix {

template <class T>
class UnfilledAllocator : public std::allocator<T> {
 public:
  using value_type = T;
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}

  // A value-initialized element is default-initialized instead.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace velix

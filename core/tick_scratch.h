/*
 * Prints to standard error the milliseconds since the previous call, nearly 0 on the first.
 */
#pragma once
#include <chrono>
#include <cstdio>
inline void tick(const char* what) {
  static auto last = std::chrono::steady_clock::now();
  const auto now = std::chrono::steady_clock::now();
  std::fprintf(stderr, "TICK %-28s %7.1f ms\n", what, std::chrono::duration<double, std::milli>(now - last).count());
  last = now;
}

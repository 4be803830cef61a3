// The progress of a `velix run` chain, on a terminal and off it, read
// against a clock the test sets.
#include "driver/progress_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velix {
namespace {

// What a display writes for a chain of `last` iterations of 0.5 s each.
std::string shown(bool terminal, int last) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  double now = 100.0;
  ProgressDisplay display(out, terminal, [&now] { return now; });
  for (int iteration = 1; iteration <= last; ++iteration, now += 0.5) display.show(iteration, last);
  display.finish();
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

long count(const std::string& text, const std::string& piece) {
  long n = 0;
  for (std::size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size()) ++n;
  return n;
}

TEST(ProgressDisplay, OffATerminalALineAtEveryTwentiethOfTheChain) {
  const std::string text = shown(false, 1000);
  EXPECT_EQ(count(text, "\n"), 21);
  EXPECT_EQ(count(text, "\r"), 0);
  EXPECT_EQ(text.rfind(" 0 of 1000 iterations, 0:00 spent\n 50 of 1000 iterations, 0:25 spent, about 7:55 left\n", 0),
            0u);
  EXPECT_NE(text.find("\n 500 of 1000 iterations, 4:10 spent, about 4:10 left\n"), std::string::npos);
  EXPECT_NE(text.find("\n 1000 of 1000 iterations, 8:20 spent\n"), std::string::npos);
  // A chain shorter than 20 iterations: a line for each.
  EXPECT_EQ(count(shown(false, 7), "\n"), 8);
}

TEST(ProgressDisplay, OnATerminalOneLineRewrittenInPlace) {
  const std::string text = shown(true, 10000);
  EXPECT_EQ(count(text, "\n"), 1);
  EXPECT_EQ(text.back(), '\n');
  // Every iteration takes longer than the refresh time: each is shown.
  EXPECT_EQ(count(text, "\r"), 10001);
  EXPECT_NE(text.find("\r 7200 of 10000 iterations, 1:00:00 spent, about 23:20 left"), std::string::npos);
  EXPECT_NE(text.find("\r 10000 of 10000 iterations, 1:23:20 spent"), std::string::npos);
}

}  // namespace
}  // namespace velix

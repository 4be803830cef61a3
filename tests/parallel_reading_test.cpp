// The data files read by many threads give what the list reader gives alone:
// the same table, bit for bit, and for a file the threads do not take, the
// same first fault and the same warnings in the same order. Files of the
// common layout are taken by the threads, in pieces of any size.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/analysis_state.h"
#include "input/input_files.h"
#include "input/list_reader.h"
#include "input/regular_files.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

using namespace std::string_literals;

struct DataFile {
  std::string name;
  int arrays;
};

// The state the data files are read into: n_probes and the files' names and arrays.
AnalysisState state_for(int probes, const std::vector<DataFile>& files) {
  AnalysisState s;
  s.warnings.show_on(nullptr);
  s.n_probes = probes;
  s.n_data_files = static_cast<int>(files.size());
  for (int f = 1; f <= s.n_data_files; ++f) {
    s.data_file_name[f] = files[f - 1].name;
    s.arrays_in_file[f] = files[f - 1].arrays;
    s.n_arrays += files[f - 1].arrays;
  }
  return s;
}

// What a reading leaves: the table's bits, its message and its warnings.
struct Outcome {
  std::vector<std::uint64_t> table;
  std::string error;
  std::vector<std::string> warnings;
};

template <class Read>
Outcome outcome_of(int probes, const std::vector<DataFile>& files, Read read) {
  AnalysisState s = state_for(probes, files);
  Outcome outcome;
  outcome.error = error_of([&] { read(s); });
  for (int column = 1; column <= s.expr.n_columns(); ++column)
    for (int p = 1; p <= s.n_probes; ++p) outcome.table.push_back(std::bit_cast<std::uint64_t>(s.expr.at(p, column)));
  outcome.warnings = s.warnings.all();
  return outcome;
}

// Which files the threads take, for a file of the common layout.
std::vector<bool> taken_by_threads(int probes, const std::vector<DataFile>& files, const DataReading& how) {
  AnalysisState s = state_for(probes, files);
  s.expr.resize(s.n_probes, s.n_arrays);
  return read_regular_files(s, how);
}

// Reads the files with `how` and by the list reader alone, and compares; the
// threads take the files marked in `taken` (index 0 for file 1).
void expect_as_by_lists(int probes, const std::vector<DataFile>& files, const DataReading& how,
                        const std::vector<bool>& taken) {
  const Outcome by_lists = outcome_of(probes, files, [](AnalysisState& s) { read_data_files_by_lists(s); });
  const Outcome threaded = outcome_of(probes, files, [&](AnalysisState& s) { read_data_files(s, how); });
  EXPECT_EQ(threaded.error, by_lists.error);
  EXPECT_EQ(threaded.warnings, by_lists.warnings);
  if (by_lists.error.empty()) {
    EXPECT_EQ(threaded.table, by_lists.table);
  }
  const std::vector<bool> marks = taken_by_threads(probes, files, how);
  for (std::size_t f = 0; f < files.size(); ++f) EXPECT_EQ(marks[f + 1], taken[f]) << "data file " << f + 1;
}

struct OneFileCase {
  const char* what;
  std::string text;
  bool taken;  // by the threads, rather than by the list reader
};

// 3 probes of 4 values each.
const std::vector<OneFileCase> one_file_cases = {
    {"plain lines", "1 2 3 4\n5 6 7 8\n9 10 11 12\n", true},
    {"Windows line ends", "1 2 3 4\r\n5 6 7 8\r\n9 10 11 12\r\n", true},
    {"no line feed after the last line", "1 2 3 4\n5 6 7 8\n9 10 11 12", true},
    {"a carriage return that ends the file", "1 2 3 4\n5 6 7 8\n9 10 11 12\r", true},
    {"blanks, tabs and commas", "\t 1,2 , 3\t4  \n5,\t6 ,7,8\t\n  9 10\t,11 12 \r\n", true},
    {"signs, D exponents and bare points", "+1.5D2 -2d-3 .5 7.\n-0 +0.0 1E+2 -1e-2\n5 6 7 8\n", true},
    {"numbers from_chars rounds alone",
     "0.1234567890123456789012 1e150 -1e-300 123456789012345678901234\n"
     "9007199254740993 4.35D-30 1e23 0.0000000000000000000001\n9007199254740992 -1e22 1e-22 5\n",
     true},
    {"a list over two lines", "1 2\n3 4\n5 6 7 8\n9 10 11 12\n", false},
    {"more values than arrays", "1 2 3 4 5\n5 6 7 8\n9 10 11 12 13 14\n", false},
    {"a value missing", "1 2 3\n5 6 7 8\n9 10 11 12\n", false},
    {"NA", "1 NA 3 4\n5 6 7 8\n9 10 11 12\n", false},
    {"a bad number", "1 2 3 4\n5 6x 7 8\n9 10 11 12\n", false},
    {"a value too large", "1 2 3 4\n5 6 7 8\n9 10 -2e200 12\n", false},
    {"a number out of range", "1 2 3 4\n5 1e999 7 8\n9 10 11 12\n", false},
    {"a blank line", "1 2 3 4\n\n5 6 7 8\n9 10 11 12\n", false},
    {"a blank line at the end", "1 2 3 4\n5 6 7 8\n9 10 11 12\n\n", false},
    {"too few lines", "1 2 3 4\n5 6 7 8\n", false},
    {"lines past the last probe", "1 2 3 4\n5 6 7 8\n9 10 11 12\nnot read\n", false},
    {"a comment after the values", "1 2 3 4 ! first\n5 6 7 8\n9 10 11 12\n", false},
    {"a comma after the values", "1 2 3 4,\n5 6 7 8\n9 10 11 12\n", false},
    {"a byte-order mark",
     "\xEF\xBB\xBF"
     "1 2 3 4\n5 6 7 8\n9 10 11 12\n",
     false},
    {"an empty value", "1,,2 3 4\n5 6 7 8\n9 10 11 12\n", false},
    {"a comma before the first value", "1 2 3 4\n,5 6 7 8\n9 10 11 12\n", false},
    {"a carriage return alone", "1 2\r3 4\n5 6 7 8\n9 10 11 12\n", false},
    {"a repeat count", "1 2 3 4\n5 2*6 7\n9 10 11 12\n", false},
    {"a NUL byte", "1 2 3 4\n5 6\0 7 8\n9 10 11 12\n"s, false},
    {"an empty file", "", false},
    {"a file beyond its bound", "1 2 3 4\n5 6 7 8\n9 10 11 12" + std::string(1 << 21, ' ') + "\n", false},
};

TEST(ParallelReading, EachKindOfFileReadsAsByTheListReader) {
  for (const OneFileCase& c : one_file_cases)
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.what) + ", threads: " + std::to_string(threads));
      ScratchDir scratch;
      write_file("data.txt", c.text);
      expect_as_by_lists(3, {{"data.txt", 4}}, {threads, 5}, {c.taken});
    }
}

TEST(ParallelReading, WhatIsNotAFileOfTheCommonLayoutIsLeftToTheListReader) {
  ScratchDir scratch;
  std::filesystem::create_directory("folder");
  write_file("good.txt", "1 2\n3 4\n");
  expect_as_by_lists(2, {{"good.txt", 2}, {"missing.txt", 2}}, {4, 3}, {true, false});
  expect_as_by_lists(2, {{"good.txt", 2}, {"folder", 2}}, {4, 3}, {true, false});
  expect_as_by_lists(2, {{"good.txt  ", 2}, {"   ", 2}}, {4, 3}, {true, false});
}

// The first fault in file order is the one told, after the warnings of the
// files before it; files of the common layout around them change nothing.
TEST(ParallelReading, FaultsAndWarningsComeInFileOrder) {
  ScratchDir scratch;
  write_file("good.txt", "1 2\n3 4\n5 6\n");
  write_file("extra1.txt", "1 2 3\n3 4\n5 6\n");
  write_file("extra2.txt", "1 2\n3 4\n5 6 7 8\n");
  write_file("bad1.txt", "1 2\n3 x\n5 6\n");
  write_file("bad2.txt", "1 2\n");
  const DataFile good{"good.txt", 2}, extra1{"extra1.txt", 2}, extra2{"extra2.txt", 2}, bad1{"bad1.txt", 2},
      bad2{"bad2.txt", 2};
  for (int threads : {1, 4}) {
    SCOPED_TRACE("threads: " + std::to_string(threads));
    const DataReading how{threads, 4};
    expect_as_by_lists(3, {extra2, good, extra1, good}, how, {false, true, false, true});
    expect_as_by_lists(3, {good, bad2, good, bad1}, how, {true, false, true, false});
    expect_as_by_lists(3, {extra1, good, bad1, extra2, bad2}, how, {false, true, false, false, false});
  }
  const Outcome outcome = outcome_of(3, {extra1, good, bad1, extra2}, [](AnalysisState& s) {
    read_data_files(s, {4, 4});
  });
  ASSERT_EQ(outcome.warnings.size(), 1u);
  EXPECT_EQ(outcome.warnings[0].rfind("extra1.txt: line 1 holds 3 values", 0), 0u) << outcome.warnings[0];
  EXPECT_EQ(outcome.error.rfind("bad1.txt, line 2: malformed value", 0), 0u) << outcome.error;
}

// A pipe is read by the list reader, in its turn: never opened by the
// threads, so a pipe after a faulty file is not waited on.
TEST(ParallelReading, APipeIsReadInItsTurnAndNeverWaitedOn) {
  ScratchDir scratch;
  write_file("good.txt", "1 2\n3 4\n");
  write_file("bad.txt", "1 2\n3\n");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  const Outcome faulty = outcome_of(2, {{"bad.txt", 2}, {"pipe", 2}}, [](AnalysisState& s) {
    read_data_files(s, {4, 2});
  });
  EXPECT_EQ(faulty.error, "bad.txt: end of file: the file ends after line 2, before value 2 of probe 2");

  std::thread writer([] { std::ofstream("pipe") << "5 6\n7 8\n"; });
  const Outcome piped = outcome_of(2, {{"good.txt", 2}, {"pipe", 2}}, [](AnalysisState& s) {
    read_data_files(s, {4, 2});
  });
  writer.join();
  EXPECT_EQ(piped.error, "");
  const std::vector<double> expected = {1, 3, 2, 4, 5, 7, 6, 8};
  ASSERT_EQ(piped.table.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(std::bit_cast<double>(piped.table[i]), expected[i]);
}

// 120 probes of 5 values on lines of many lengths, some with Windows line
// ends, in two files; the pieces end mid-line, on line ends and between a
// carriage return and its line feed.
std::string many_lines(unsigned seed, int probes) {
  std::mt19937 random(seed);
  std::string text;
  for (int p = 1; p <= probes; ++p) {
    for (int k = 0; k < 5; ++k) {
      text += std::to_string(static_cast<int>(random() % 20000) - 10000);
      if (random() % 2 == 0) text += "." + std::to_string(random() % 1000);
      text += random() % 5 == 0 ? "\t" : " ";
    }
    text += p % 7 == 0 ? "\r\n" : "\n";
  }
  return text;
}

TEST(ParallelReading, PiecesOfAnySizeReadEveryLineOnce) {
  ScratchDir scratch;
  write_file("a.txt", many_lines(1, 120));
  write_file("b.txt", many_lines(2, 120));
  std::string faulty = many_lines(3, 120);
  faulty.insert(faulty.size() - 1, " 99");  // a sixth value on the last line
  write_file("c.txt", faulty);
  for (std::size_t piece : {1u, 3u, 7u, 31u, 32u, 33u, 64u, 100u, 4096u, 1u << 20})
    for (int threads : {1, 4}) {
      SCOPED_TRACE("piece: " + std::to_string(piece) + " bytes, threads: " + std::to_string(threads));
      expect_as_by_lists(120, {{"a.txt", 5}, {"b.txt", 5}}, {threads, piece}, {true, true});
      expect_as_by_lists(120, {{"a.txt", 5}, {"c.txt", 5}}, {threads, piece}, {true, false});
    }
}

// The layout velix run writes: each probe's values on a line, the shortest
// text of each double (std::to_chars), one blank between. Read back by the
// threads, every value is the double written, bit for bit.
TEST(ParallelReading, TheLayoutOfVelixRunReadsBackEveryDouble) {
  ScratchDir scratch;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> spread(-1.0, 1.0);
  const int probes = 400, arrays = 6;
  std::vector<double> written;
  std::string text;
  for (int p = 0; p < probes; ++p) {
    for (int k = 0; k < arrays; ++k) {
      // Short forms such as 7.25, and shortest forms of up to 17 digits from 1e-14 to 1e14 in size.
      const double value =
          k == 0 ? std::round(spread(random) * 1e4) / 100 : spread(random) * std::pow(10.0, k * 7 - 21);
      written.push_back(value);
      char buffer[32];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
      text += std::string(buffer, result.ptr) + (k + 1 < arrays ? " " : "\n");
    }
  }
  write_file("expression.txt", text);
  for (int threads : {1, 4}) {
    expect_as_by_lists(probes, {{"expression.txt", arrays}}, {threads, 256}, {true});
    const Outcome outcome = outcome_of(probes, {{"expression.txt", arrays}}, [&](AnalysisState& s) {
      read_data_files(s, {threads, 256});
    });
    for (int p = 0; p < probes; ++p)
      for (int k = 0; k < arrays; ++k)
        ASSERT_EQ(outcome.table[static_cast<std::size_t>(k * probes + p)],
                  std::bit_cast<std::uint64_t>(written[static_cast<std::size_t>(p * arrays + k)]))
            << "probe " << p + 1 << ", value " << k + 1;
  }
}

// A line far longer than a piece, and longer than what is read past a piece
// at first, is read whole; one beyond 1 MiB is left to the list reader.
TEST(ParallelReading, LinesLongerThanAPieceAreReadWhole) {
  ScratchDir scratch;
  auto wide_lines = [](int probes, int values) {
    std::string text;
    for (int p = 0; p < probes; ++p) {
      for (int k = 0; k < values; ++k) text += std::to_string(p * values + k) + ".25 ";
      text += "\n";
    }
    return text;
  };
  write_file("wide.txt", wide_lines(3, 12000));
  write_file("widest.txt", wide_lines(1, 120000));
  for (int threads : {1, 4}) {
    expect_as_by_lists(3, {{"wide.txt", 12000}}, {threads, 1000}, {true});
    expect_as_by_lists(1, {{"widest.txt", 120000}}, {threads, 1000}, {false});
  }
}

// The value of a token is that of from_chars on it, with D read as E: the
// exactly rounded shortcut and from_chars agree on every number.
TEST(ParallelReading, TokensReadAsFromCharsReadsThem) {
  auto expected = [](std::string token, double& value) {
    if (token.front() == '+') token.erase(0, 1);
    for (char& c : token) c = (c == 'D' || c == 'd') ? 'e' : c;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    return error == std::errc() && end == token.data() + token.size();
  };
  std::mt19937_64 random(5);
  auto digits = [&](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string token = std::string(random() % 3 == 0 ? "-" : random() % 4 == 0 ? "+" : "");
    const int whole = static_cast<int>(random() % 12), decimals = static_cast<int>(random() % 12);
    token += digits(whole);
    if (decimals > 0 || whole == 0) token += "." + digits(std::max(decimals, 1));
    if (random() % 3 == 0)
      token += std::string(1, "EeDd"[random() % 4]) + std::to_string(static_cast<int>(random() % 61) - 30);
    double value = 0.0, reference = 0.0;
    ASSERT_EQ(real_of_token(token, value), RealToken::number) << token;
    ASSERT_TRUE(expected(token, reference)) << token;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(reference)) << token;
  }
}

}  // namespace
}  // namespace velix::testing

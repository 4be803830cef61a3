/*
 * Checks how ListReader turns text into numbers and fixed-width text fields, mostly from strings
 * held in memory. begin_list starts a list on a fresh line, and the value calls after it may run
 * over several lines; the calls ending in _list do both steps for a single value, and text uses up
 * one line. The braces passed to these calls hold printf-style words for what is wanted, which
 * come back in the error messages. The last two tests open files by name, and the final one reads
 * a file and its text side by side.
 */
#include "input/list_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/velix_error.h"
#include "tests/test_support.h"

namespace velix {
namespace {

using testing::error_of;

ListReader reader(const std::string& text) { return ListReader("test.txt", text); }

TEST(ListReader, ListRunsOverLinesAndSkipsTheRestOfItsLastLine) {
  ListReader in = reader("1 2\n3 4 ! comment\n5\n");
  in.begin_list({"a list"});
  EXPECT_EQ(in.integer({"x"}), 1);
  EXPECT_EQ(in.integer({"x"}), 2);
  EXPECT_EQ(in.integer({"x"}), 3);
  EXPECT_EQ(in.line(), 2);
  EXPECT_EQ(in.integer_list({"next"}), 5);  // "4 ! comment" is skipped
  EXPECT_EQ(in.line(), 3);
}

TEST(ListReader, SeparatorsAreBlanksTabsCommasAndLineEnds) {
  // The blanks around the comma after 3 belong to one separator, and a comma followed by the line
  // end does not make an empty value, unlike the two commas of "5,,6" further down.
  ListReader in = reader("1,2\t3 ,  4,\n5\n");
  in.begin_list({"a list"});
  for (int expected = 1; expected <= 5; ++expected) EXPECT_EQ(in.integer({"x"}), expected);
}

TEST(ListReader, CarriageReturnsBeforeLineFeedsAreIgnored) {
  ListReader in = reader("2.5\r\nchipA.txt\r\n7");
  EXPECT_EQ(in.real_list({"x"}), 2.5);
  // Nine characters and eleven blanks: a carriage return kept from the line would take the place
  // of the first blank.
  EXPECT_EQ(in.text(20, {"name"}), "chipA.txt           ");
  EXPECT_EQ(in.integer_list({"x"}), 7);  // no line end at the end of the file
}

TEST(ListReader, TextFieldsArePaddedOrCut) {
  ListReader in = reader("short\nexactly-twenty-chars-and-more\n\nFDR-BH and words\n");
  EXPECT_EQ(in.text(20, {"t"}), "short               ");
  EXPECT_EQ(in.text(20, {"t"}), "exactly-twenty-chars");
  EXPECT_EQ(in.text(20, {"t"}), std::string(20, ' '));  // an empty line is a valid text
  EXPECT_EQ(in.text(6, {"t"}), "FDR-BH");
}

TEST(ListReader, AListOfNoValuesUsesUpALine) {
  // No value is taken between the two list starts, yet the first line is spent: the second list
  // reads 1, not 9.
  ListReader in = reader("9 9\n1\n");
  in.begin_list({"nothing"});
  EXPECT_EQ(in.integer_list({"x"}), 1);
}

TEST(ListReader, RealForms) {
  const std::pair<const char*, double> forms[] = {
      {"1", 1.0},     {"-2.5", -2.5}, {"+3", 3.0},      {"1.", 1.0},  {".5", 0.5},  {"1e3", 1e3},
      {"1E-2", 1e-2}, {"2d3", 2e3},   {"2.5D-1", 0.25}, {"-0", -0.0}, {"0.1", 0.1}, {"1e+2", 100.0},
  };
  // The comparison is exact, so "0.1" must give the very double that the literal gives. A d or D
  // marks an exponent as e does: 2d3 is 2000.
  for (const auto& [text, value] : forms) EXPECT_EQ(reader(text).real_list({"x"}), value) << text;
}

// One bad field and how to read it: integer picks integer() over real(), because "2.5" and "1e3"
// are faults only where a whole number is wanted. The message need only occur somewhere in the
// error.
struct BadValue {
  const char* text;
  bool integer;
  const char* message;
};

TEST(ListReader, MalformedValuesNameTheLineAndTheText) {
  const BadValue cases[] = {
      {"abc", false, "test.txt, line 2: malformed value: \"abc\" is not a number, while reading the value"},
      {"NA", false, "\"NA\" is not a number"},
      {"inf", false, "\"inf\" is not a number"},
      {"1.2.3", false, "\"1.2.3\" is not a number"},
      {"e5", false, "\"e5\" is not a number"},
      {"1e", false, "\"1e\" is not a number"},
      {"1e999", false, "\"1e999\" is out of the range"},
      {"2.5", true, "\"2.5\" is not a whole number"},
      {"1e3", true, "\"1e3\" is not a whole number"},
      {"3000000000", true, "\"3000000000\" is too large"},
      {"3*1.0", false, "a repeat count (r*value) is not supported"},
      {"/", false, "a slash is not supported"},
      {",5", false, "an empty value (two commas with nothing between) is not supported"},
      {"5,,6", true, ""},  // the first value reads; the empty one comes second
  };
  for (const BadValue& c : cases) {
    ListReader in = reader("0\n" + std::string(c.text) + "\n");
    in.integer_list({"first"});
    // The list start is inside the lambda too, so the check does not depend on which of the two
    // calls throws.
    const std::string message = error_of([&] {
      in.begin_list({"the value"});
      if (c.integer)
        in.integer({"the value"});
      else
        in.real({"the value"});
    });
    EXPECT_NE(message.find(c.message), std::string::npos) << c.text << " gave: " << message;
  }
  // The fault must wait its turn: 5 is delivered, and only the next call meets the empty field
  // between the commas.
  ListReader in = reader("5,,6\n");
  in.begin_list({"pair"});
  EXPECT_EQ(in.integer({"x"}), 5);
  EXPECT_NE(error_of([&] { in.integer({"x"}); }).find("empty value"), std::string::npos);
}

TEST(ListReader, EndOfFileSaysWhatWasExpected) {
  ListReader in = reader("1 2\n");
  // These words do not show up in the error below: the value being asked for names itself, with 3
  // and 7 filled in.
  in.begin_list({"the list of array %d", 7});
  in.integer({"x"});
  in.integer({"x"});
  EXPECT_EQ(error_of([&] {
              in.integer({"value %d of array %d", 3, 7});
            }),
            "test.txt: end of file: the file ends after line 1, before value 3 of array 7");
  EXPECT_EQ(error_of([&] { reader("").text(20, {"the model file name"}); }),
            "test.txt: end of file: the file ends after line 0, before the model file name");
}

TEST(ListReader, MissingFileIsNotCreated) {
  // The trailing blanks, such as text() pads a field with, are gone from the message. A name of
  // blanks alone gets a message built from the second argument.
  const std::string message = error_of([] { ListReader::open("no-such-file.txt   ", "data file 1"); });
  EXPECT_EQ(message, "no-such-file.txt: cannot open: No such file or directory");
  EXPECT_FALSE(std::filesystem::exists("no-such-file.txt"));
  EXPECT_EQ(error_of([] { ListReader::open("    ", "model file"); }), "cannot open: no model file name was given");
}

// A file is read a piece at a time; lines that cross the pieces, a line
// longer than a piece, CRLF line ends, a byte-order mark and a last line
// without its line feed read as the whole text does.
TEST(ListReader, AFileReadInPiecesReadsAsItsWholeText) {
  testing::ScratchDir scratch;
  std::vector<int> counts;
  std::string text = "\xEF\xBB\xBF";
  for (int line = 0; line < 60000; ++line) {
    const int count = line == 30000 ? 400000 : 1 + line % 9;  // one line of several pieces
    for (int k = 0; k < count; ++k)
      text += std::to_string(line % 97) + "." + std::to_string(k % 1000) + (k + 1 < count ? " " : "");
    counts.push_back(count);
    // Even lines end in a comment and odd ones in CRLF; the last gets neither, so the file stops
    // right after a digit.
    if (line + 1 < 60000) text += line % 2 ? "\r\n" : " ! note\n";
  }
  testing::write_file("pieces.txt", text);
  ListReader streamed = ListReader::open("pieces.txt", "data file 1", SizeLimit{1u << 30, "a test bound"});
  ListReader whole("pieces.txt", text);
  for (std::size_t line = 0; line < counts.size(); ++line) {
    streamed.begin_list({"line %d", static_cast<int>(line)});
    whole.begin_list({"line %d", static_cast<int>(line)});
    for (int k = 0; k < counts[line]; ++k) {
      const double a = streamed.real({"x"}), b = whole.real({"x"});
      // FAIL() leaves the test at the first difference, so one shifted value does not bring a
      // report for each value after it.
      if (a != b) FAIL() << "line " << line + 1 << ", value " << k + 1 << ": " << a << " against " << b;
    }
    ASSERT_EQ(streamed.line(), whole.line());
    // A list can run on into the next line, so equal values alone would not show that these were
    // exactly the values of this line.
    ASSERT_EQ(streamed.numbers_left_on_line(), 0) << "line " << line + 1;
  }
  EXPECT_EQ(error_of([&] { streamed.begin_list({"one more line"}); }),
            "pieces.txt: end of file: the file ends after line 60000, before one more line");
}

}  // namespace
}  // namespace velix

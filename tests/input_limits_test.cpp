// What the readers refuse before reading, and how a message shows the input
// it quotes: files that are not files, files beyond their size bound, long or
// invisible text, a byte-order mark and a carriage return alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/quoted_text.h"
#include "core/velix_error.h"
#include "input/input_files.h"
#include "input/list_reader.h"
#include "tests/small_case.h"

namespace velix::testing {
namespace {

std::string parameter_file_error(const std::string& name) {
  AnalysisState s;
  s.parameter_file_name = name;
  return error_of([&] { read_parameter_file(s); });
}

TEST(InputLimits, OnlyRegularFilesAndPipesAreRead) {
  ScratchDir scratch;
  std::filesystem::create_directory("folder");
  EXPECT_EQ(parameter_file_error("/dev/zero"),
            "/dev/zero: cannot open: it is a character device, not a regular file or a pipe");
  EXPECT_EQ(parameter_file_error("folder"), "folder: cannot open: it is a directory, not a regular file or a pipe");

  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  std::thread writer([] { std::ofstream("pipe") << "7\n"; });
  int value = 0;
  EXPECT_EQ(error_of([&] { value = ListReader::open("pipe", "data file 1").integer_list({"x"}); }), "");
  writer.join();
  EXPECT_EQ(value, 7);
}

TEST(InputLimits, AFileBeyondItsBoundIsRefusedBeforeItIsRead) {
  ScratchDir scratch;
  { std::ofstream("sparse.txt") << "2\n"; }
  std::filesystem::resize_file("sparse.txt", 2'000'000'000);  // sparse: no disk, no memory
  EXPECT_EQ(parameter_file_error("sparse.txt"),
            "sparse.txt: too large: the file holds 2000000000 bytes; a parameter file is read up to 4 MiB");

  // A data file is bounded by the values it declares: 3 probes of 4 values.
  SmallCase input;
  input.a[0] += std::string(1 << 20, ' ');
  input.b[0] += std::string(3 << 20, ' ');
  input.write();
  AnalysisState s;
  s.parameter_file_name = "params.txt";
  read_parameter_file(s);
  read_model_file(s);
  EXPECT_EQ(error_of([&] { read_data_files(s); }),
            "b.txt: too large: the file holds 3145780 bytes; a file of 3 lines of 4 values is read up to 1052416 "
            "bytes (1 MiB, and 1024 bytes per line and 64 per value)");
}

TEST(InputLimits, APipeBeyondItsBoundStopsAsSoonAsItHasGivenMore) {
  ScratchDir scratch;
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  auto* previous = std::signal(SIGPIPE, SIG_IGN);  // the writer outlives the reader
  std::thread writer([] {
    std::ofstream out("pipe");
    const std::string block(1 << 16, ' ');
    for (int i = 0; i < 200 && out; ++i) out << block;
  });
  const std::string message = parameter_file_error("pipe");
  writer.join();
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(message, "pipe: too large: the file holds more than 4194304 bytes; a parameter file is read up to 4 MiB");
}

TEST(InputLimits, QuotedInputIsCutAndShowsWhatCannotBeSeen) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "\"abc\""},
      {std::string(40, 'x'), "\"" + std::string(40, 'x') + "\""},
      {std::string(41, 'x'), "\"" + std::string(40, 'x') + "...\""},
      {"2\r", "\"2\\r\""},
      {"a\tb", "\"a\\tb\""},
      {std::string("\0\x01\x7f", 3), "\"\\x00\\x01\\x7F\""},
      {"\xEF\xBB\xBF"
       "2",
       "\"\xEF\xBB\xBF"
       "2\""},  // valid UTF-8 stays as it is
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xC3", "\"\\xC3\""},                    // a sequence cut short
      {"\xC0\xAF", "\"\\xC0\\xAF\""},           // an overlong form
      {"\xED\xA0\x80", "\"\\xED\\xA0\\x80\""},  // a surrogate
      {"\xFF"
       "1",
       "\"\\xFF1\""},
      {"a\xC2\x9B"
       "2J",
       "\"a\\xC2\\x9B2J\""},         // a control character U+009B
      {"\xC2\xA0", "\"\xC2\xA0\""},  // a no-break space is shown as it is
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(quoted_input(text), shown) << shown;
}

TEST(InputLimits, AHugeTokenIsQuotedShort) {
  const std::string token(10 << 20, '7');
  ListReader in("big.txt", "1\n" + token + "x\n");
  in.integer_list({"x"});
  const std::string message = error_of([&] { in.real_list({"the value"}); });
  EXPECT_EQ(message, "big.txt, line 2: malformed value: \"" + std::string(40, '7') +
                         "...\" is not a number, while reading the value");
}

TEST(InputLimits, AByteOrderMarkIsSkippedAndALoneCarriageReturnIsNamed) {
  ListReader marked("bom.txt",
                    "\xEF\xBB\xBF"
                    "2\n");
  EXPECT_EQ(marked.integer_list({"x"}), 2);
  ListReader named("bom.txt",
                   "\xEF\xBB\xBF"
                   "chip.txt\n");
  EXPECT_EQ(named.text(20, {"the name"}), "chip.txt            ");

  ListReader mac("mac.txt", "2\r3\r");
  EXPECT_EQ(error_of([&] { mac.integer_list({"the number of data files"}); }),
            "mac.txt, line 1: malformed value: \"2\\r3\" is not a whole number (a carriage return without a line "
            "feed: save the file with Unix or Windows line ends), while reading the number of data files");

  // A whole run with a marked parameter file reads as without the mark.
  ScratchDir scratch;
  SmallCase input;
  input.params[0] = "\xEF\xBB\xBF" + input.params[0];
  input.write();
  const RunResult run = run_here("params.txt");
  EXPECT_TRUE(run.ok) << run.error;
}

}  // namespace
}  // namespace velix::testing

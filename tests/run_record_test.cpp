// The record of a `velix run`: SHA-256 as sha256sum prints it, the command
// line quoted as a shell reads it back, and input/run.txt as the run writes it.
#include "core/run_record.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "tests/child_process.h"
#include "tests/matrix_case.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

// Checks a hash, a quoting rule and a record file, from the small parts up to whole runs. The
// digests come first because the later tests lean on them: they hash the input files again with
// file_sha256 and compare the result with what the record holds. The record is then filled by
// hand, written and read back, and at last taken from real runs of the program, one with the run
// command and one with a parameter file. Each test works in its own ScratchDir, so relative names
// such as run.txt and err.txt do not meet.
TEST(Sha256, KnownDigestsWhateverTheWayTheBytesArrive) {
  // The 56-byte text needs a second block for its padding: 56 bytes, one marker byte and eight
  // length bytes make 65, one more than a block holds.
  const std::pair<std::string, const char*> known[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [text, digest] : known) {
    Sha256 whole;
    whole.add(text);
    EXPECT_EQ(whole.hex_digest(), digest) << text.size() << " bytes";
    Sha256 pieces;  // pieces of 1, 2, ..., 70 bytes, across the 64-byte blocks
    // The length goes back to 1 after 70 (70 % 70 + 1 = 1), and at moves on by the old length
    // because at += n runs first. substr cuts the last piece short: the 56-byte text goes in as
    // pieces of 1 to 10 bytes, 55 together, then a single byte. The empty text gets no add call at
    // all here, unlike above.
    for (std::size_t at = 0, n = 1; at < text.size(); at += n, n = n % 70 + 1) pieces.add(text.substr(at, n));
    EXPECT_EQ(pieces.hex_digest(), digest) << text.size() << " bytes in pieces";
  }
  ScratchDir scratch;
  write_file("abc.txt", "abc");
  EXPECT_EQ(file_sha256("abc.txt"), known[1].second);
}

TEST(RunRecord, TheCommandReadsBackInAShellAndTheRecordRoundTrips) {
  const char* argv[] = {"run", "--expr", "my data.tsv", "--effect", "group=a,b", "--out", "it's"};
  const std::string text = command_text("velix", 7, argv);
  // A single quote cannot stand inside single quotes, so the word it's closes them, adds an
  // escaped quote and opens them again. The comma and the equals sign mean nothing to the shell
  // here and stay bare.
  EXPECT_EQ(text, "velix run --expr 'my data.tsv' --effect group=a,b --out 'it'\\''s'");
  ScratchDir scratch;
  // substr(6) drops the program name and its blank, so the shell hands the seven words to printf,
  // which repeats its format for each. A word split or joined wrongly would put a bar in another
  // place.
  EXPECT_EQ(std::system(("printf '%s|' " + text.substr(6) + " > words.txt").c_str()), 0);
  EXPECT_EQ(read_file("words.txt"), "run|--expr|my data.tsv|--effect|group=a,b|--out|it's|");

  write_file("m.tsv", "abc");
  // The fields are filled by position, so the values must stand in the order of the struct's
  // members.
  const RunRecord record{"1.2.3",
                         text,
                         "/some/where",
                         "2026-03-05 14:07:31",
                         77,
                         3,
                         {recorded_file("expression matrix", "m.tsv")},
                         "residual variances: flat prior; array effects: off",
                         "q at most 0.05"};
  write_run_record(nullptr, "run.txt", record);
  const auto back = read_run_record("run.txt");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->command, text);
  EXPECT_EQ(back->version, "1.2.3");
  EXPECT_EQ(back->seed, 77u);
  EXPECT_EQ(back->chains, 3);
  EXPECT_EQ(back->model, record.model);
  EXPECT_EQ(back->list, record.list);
  ASSERT_EQ(back->files.size(), 1u);
  EXPECT_EQ(back->files[0].bytes, 3u);
  EXPECT_EQ(back->files[0].sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A file that is not there and a file that is no record both give an empty result, so a caller
  // must test the result before using it.
  EXPECT_FALSE(read_run_record("nowhere.txt"));
  write_file("other.txt", "id\tvalue\n");
  EXPECT_FALSE(read_run_record("other.txt"));
}

TEST(RunRecord, VelixRunKeepsItsCommandFilesVersionAndSeed) {
  ScratchDir scratch;
  MatrixCase().write();
  const std::string arguments =
      "run --expr expr.tsv --samples sheet.tsv --effect treatment --burn-in 5 --sampling 20 --seed 9 --out results";
  ASSERT_EQ(std::system((std::string(VELIX_BINARY) + " " + arguments + " > out.txt 2> err.txt").c_str()), 0)
      << read_file("err.txt");
  const auto record = read_run_record("results/input/run.txt");
  ASSERT_TRUE(record);
  // The record starts with the plain program name, although the run was started by the path in
  // VELIX_BINARY.
  EXPECT_EQ(record->command, "velix " + arguments);
  // The file paths are recorded as typed, relative ones included, so they can be found again only
  // together with this folder.
  EXPECT_EQ(record->folder, fs::current_path().string());
  EXPECT_EQ(record->seed, 9u);
  EXPECT_EQ(record->chains, 1);
  // The model and the list rule, in words: no array effects, the prior shared by the probes, q at most 0.05.
  EXPECT_NE(record->model.find("array effects: off"), std::string::npos) << record->model;
  // rfind with position 0 matches at the start of the text and nowhere else; the value after d0 is
  // left open.
  EXPECT_EQ(record->model.rfind("residual variances: a prior shared by the probes, d0 ", 0), 0u) << record->model;
  EXPECT_EQ(record->list, "q at most 0.05");
  EXPECT_FALSE(record->version.empty());
  // 19 characters is the length of a time written like 2026-03-05 14:07:31.
  EXPECT_EQ(record->started.size(), 19u);
  ASSERT_EQ(record->files.size(), 2u);
  EXPECT_EQ(record->files[0].path, "expr.tsv");
  EXPECT_EQ(record->files[0].bytes, fs::file_size("expr.tsv"));
  EXPECT_EQ(record->files[0].sha256, file_sha256("expr.tsv"));
  EXPECT_EQ(record->files[1].role, "sample sheet");
  EXPECT_EQ(record->files[1].sha256, file_sha256("sheet.tsv"));
}

// The .vlx files of a classic run record none of its settings: --record
// keeps them, once the run has finished, and only when asked.
TEST(RunRecord, AClassicRunKeepsItsSettingsWhenAsked) {
  ScratchDir scratch;
  copy_fixture("outflag0");
  const std::string arguments = "--seed 7 --chains 2 --array-effect equal --record=kept.txt params.txt";
  ASSERT_EQ(velix(arguments), 0) << read_file("err.txt");
  const auto record = read_run_record("kept.txt");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->command, "velix " + arguments);
  EXPECT_EQ(record->folder, fs::current_path().string());
  EXPECT_EQ(record->seed, 7u);
  EXPECT_EQ(record->chains, 2);
  EXPECT_EQ(record->model, "residual variances: flat prior; array effects: equal");
  // No list rule applies to this run, and the record keeps that as an empty text.
  EXPECT_EQ(record->list, "");
  std::vector<std::string> files;
  // The order counts: parameter file, model file, then the data files in turn. Each recorded path
  // can be hashed as it stands because the test is still in the folder of the run.
  for (const RecordedFile& file : record->files) {
    files.push_back(file.role + " " + file.path);
    EXPECT_EQ(file.sha256, file_sha256(file.path)) << file.path;
  }
  EXPECT_EQ(files, (std::vector<std::string>{"parameter file params.txt", "model file model.txt", "data file chipA.txt",
                                             "data file chipB.txt"}));
  // The same results as without it, and no other file.
  const std::string trace = without_clock("VARIANCES_chain2.vlx"), means = without_clock("OVERALL_MEANS.vlx");
  // Removed before the names are listed: a record written unasked by the next run would then show
  // in after but not in before. The trace and the means are already in memory, since the next run
  // writes files of the same names.
  fs::remove("kept.txt");
  std::set<std::string> before;
  for (const auto& entry : fs::directory_iterator(".")) before.insert(entry.path().filename().string());
  ASSERT_EQ(velix("--seed 7 --chains 2 --array-effect equal params.txt"), 0) << read_file("err.txt");
  EXPECT_EQ(without_clock("VARIANCES_chain2.vlx"), trace);
  EXPECT_EQ(without_clock("OVERALL_MEANS.vlx"), means);
  std::set<std::string> after;
  for (const auto& entry : fs::directory_iterator(".")) after.insert(entry.path().filename().string());
  EXPECT_EQ(after, before);

  // A run that fails writes none; the option is read as the others are.
  EXPECT_EQ(velix("--record kept.txt missing.txt"), 1);
  // kept.txt was removed above, so it could be here only if the failed run had written it.
  EXPECT_FALSE(fs::exists("kept.txt"));
  for (const auto& [wrong, message] :
       {std::pair{"params.txt --record", "velix: --record: the file name is missing\n"},
        std::pair{"--record a.txt --record=b.txt params.txt", "velix: --record: given twice\n"},
        std::pair{"--record= params.txt", "velix: --record: the file name is empty\n"},
        std::pair{
            "--record no/such/folder/kept.txt params.txt",
            "velix: --record no/such/folder/kept.txt: cannot write into no/such/folder: No such file or directory\n"},
        std::pair{"--record . params.txt", "velix: --record .: is a folder\n"}}) {
    // A wrong command line ends with 2, where the run above that failed on a missing file ended
    // with 1. err.txt must hold the message and nothing else.
    EXPECT_EQ(velix(wrong), 2) << wrong;
    EXPECT_EQ(read_file("err.txt"), message) << wrong;
  }
}

}  // namespace
}  // namespace velix::testing

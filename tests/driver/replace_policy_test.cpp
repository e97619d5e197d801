// The replacement policy on a fake file system: each step that can fail, on
// each path (a new file renamed over the song, the rewrite in place, a
// backup by second name and by copy, an output file new or existing), with
// the message, the state of the file and what the folder holds afterwards.
// The same tables run on every system the program is built for.

#include "driver/files/replace_policy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/fake_file_system.h"
#include "driver/files/temporary_names.h"

namespace quilvane {
namespace {

using testing::FakeFileSystem;
using testing::Step;

// Kept this short so that a finished write reads "new!" in the folder. Text and trailer go out as
// separate writes: in the tables writeAt call 1 carries "new" and call 2 carries "!", which is why
// failing call 2 can leave a file holding just "new".
constexpr const char* kText = "new";
constexpr const char* kTrailer = "!";
// Expected word for word when the song itself changed. An existing output file that changed has a
// message of its own, spelled out in its row of the output table.
constexpr const char* kChanged = "the song changed on disk while it was expanded";

// The policy may add its own words after this message, such as " while writing the new contents",
// so the rows expect this text as a prefix or alone, depending on the step that failed.
Failure noSpace() { return failed("No space left on device"); }
Failure inputOutput() { return failed("Input/output error"); }

// Turns the state into text so that a whole outcome can be compared as one string, and a mismatch
// prints a name rather than a number. There is no default case, which lets a compiler warn when an
// enumerator is added and not handled here.
const char* stateName(FileState state) {
  switch (state) {
    case FileState::unchanged: return "unchanged";
    case FileState::notWritten: return "notWritten";
    case FileState::restored: return "restored";
    case FileState::damaged: return "damaged";
  }
  // Reached only by a value outside the four enumerators.
  return "?";
}

// One row: how the folder looks before the read, what goes wrong after it, and the two things
// checked at the end, the outcome and the folder. The row picks its path through the policy with
// the switches that setUp turns on.
struct WriteCase {
  const char* name;
  std::function<void(FakeFileSystem&)> setUp;  // before the read
  std::function<void(FakeFileSystem&)> faults;  // after the read: calls are counted from there
  // Appended to the name of the file being replaced, so ".orig" gives song.mml.orig or, with an
  // output name, out.mml.orig. Empty asks for no backup.
  std::string backupSuffix;
  std::string outputName;  // empty: the song itself is replaced
  std::string message;     // empty: succeeds
  // Compared only when message is not empty; rows that succeed still have to fill it in, and their
  // value is ignored.
  FileState state;
  // One "name=contents" line per entry, in order of name, so out.mml comes before song.mml. A
  // folder shows as "(folder)" and a marked file ends in " (marked)". A temporary file left behind
  // would show up here as an extra line.
  std::string folder;  // what the folder holds afterwards (FakeFileSystem::dump)
};

// Stands in for "nothing to do": runCase calls both functions of a row without testing them, and
// calling an empty std::function throws.
void none(FakeFileSystem&) {}
// Sends the new contents through createNamed, where a name can already be taken, instead of
// createUnnamed followed by addName.
void noUnnamedFiles(FakeFileSystem& files) { files.unnamedFiles = false; }
// Without second names a backup has to be a copy of the old contents, which brings in extra read,
// write, flush and guard steps that the backup rows can fail.
void noSecondNamesNorUnnamedFiles(FakeFileSystem& files) {
  files.unnamedFiles = false;
  files.secondNames = false;
}
// Leaves rewriting in place as the way to replace the song, and makes a backup impossible, since
// that needs a new file too.
void newFilesRefused(FakeFileSystem& files) { files.newFilesRefused = true; }

// Runs one row and returns its outcome as text. The song is put in place before setUp runs, so
// that setUp can link to it or change the folder around it, and faults are armed last so that they
// strike the write and not the read.
std::string runCase(const WriteCase& row, FakeFileSystem& files) {
  files.put("song.mml", "old");
  row.setUp(files);
  const Result<SongText> song = readSongFile(files, "song.mml");
  // This text matches neither form that runTable expects, so a row whose read fails by mistake is
  // reported rather than passed.
  if (!song) return "not read: " + sentenceOf(song.failure());
  // The read has already used up some calls. Starting again from zero makes an ordinal in a row
  // mean the write alone: readAt call 1 is then the first read of the old contents, not the
  // reading of the song.
  files.resetCounts();
  row.faults(files);
  // An output file is written with the song's handle passed along as well, which lets the policy
  // refuse a backup that would land on the song.
  const FileWrite written =
      row.outputName.empty()
          ? replaceSongFile(files, song->file, kText, kTrailer, row.backupSuffix)
          : writeOutputFile(files, row.outputName, kText, kTrailer, row.backupSuffix, song->file);
  // The failure is looked at only when there is one. A failed write gives, for example, "failed:
  // File too large [unchanged]".
  return std::string(written ? "succeeded" : "failed: " + sentenceOf(written.failure())) +
         (written ? "" : std::string(" [") + stateName(written.failure().state) + "]");
}

// Checks each row on its outcome and on the folder afterwards. Both are needed: a write can report
// the right failure and still leave a stray file, or report success with the wrong contents.
void runTable(const std::vector<WriteCase>& table) {
  for (const WriteCase& row : table) {
    // A fresh file system for each row, so that switches, armed faults and call counts do not leak
    // into the next one.
    FakeFileSystem files;
    const std::string outcome = runCase(row, files);
    // Built in the same form as runCase returns it; the two must be changed together.
    const std::string expected =
        row.message.empty() ? "succeeded"
                            : "failed: " + row.message + " [" + stateName(row.state) + "]";
    EXPECT_EQ(outcome, expected) << row.name;
    EXPECT_EQ(files.dump(), row.folder) << row.name;
  }
}

// Contents made while they are written: two pieces handed over as they are
// made, then the rest. Making them may fail
// after the pieces were handed over.
class ContentsInTheMaking final : public NewContents {
 public:
  // With fails set, both ways of making the contents fail: make() returns false at once, and
  // writeAsMade() returns false after two pieces have gone out.
  explicit ContentsInTheMaking(bool fails) : fails_(fails) {}
  // The way to have the contents whole before the first byte is written. It also sets made_, so
  // that a later writeAsMade() hands over the finished text instead of the pieces.
  bool make() override {
    made_ = true;
    return !fails_;
  }
  // Must equal the pieces of writeAsMade() joined, "ab" + "cd" + "ef", because the rows expect
  // "abcdef!" on both ways.
  std::string_view text() const override { return "abcdef"; }
  std::string_view trailer() const override { return "!"; }
  // Hands the contents over in one of two ways, depending on whether make() ran before. The result
  // is true only if the making succeeded and the last writes were accepted.
  bool writeAsMade(ContentsWriter& writer) override {
    // Already made: the text goes out in one write and the trailer in a second, which is skipped
    // if the first is refused.
    if (made_) return !fails_ && writer.write(text()) && writer.write(trailer());
    made_ = true;
    // A piece's bytes may change as soon as it is written.
    std::string piece = "ab";
    // The answer is recorded but not acted on, so the making carries on after a refused piece. The
    // failure still comes out in the end, because the writer refuses the rest as well and the
    // return value below turns false.
    laterWritten.push_back(writer.write(piece));
    // Overwriting the buffer checks that the writer does not hold on to the view it was given. If
    // it did, the folder would show "cd" or "XX" where "ab" belongs.
    piece = "cd";
    laterWritten.push_back(writer.write(piece));
    piece = "XX";
    // Fails as late as possible, with "ab" and "cd" already handed over, so the policy has a
    // part-written new file to get rid of.
    if (fails_) return false;
    // Kept apart from the return value so that a test can tell a refused "ef" from a refused
    // trailer.
    restWritten = writer.write("ef");
    return restWritten && writer.write(trailer());
  }
  // Stays empty when the contents were made through make(), since only the piecewise way adds to
  // it.
  std::vector<bool> laterWritten;  // what write said of the pieces made first
  bool restWritten = false;        // what write said of the rest

 private:
  bool fails_;
  // Chooses the way in writeAsMade(); set by whichever of the two methods runs first.
  bool made_ = false;
};

// Runs contents that come in pieces along the same paths as the fixed text. Each piece is one
// writeAt call, so call 1 is "ab", call 2 is "cd" and call 3 is "ef".
TEST(ReplacePolicyTest, ContentsWrittenWhileMade) {
  struct Row {
    const char* name;
    std::function<void(FakeFileSystem&)> setUp;
    std::function<void(FakeFileSystem&)> faults;
    bool contentsFail;
    std::string outputName;
    // The full outcome, with the state in brackets on failure, unlike WriteCase, which keeps
    // message and state apart.
    std::string outcome;
    std::string folder;
  };
  // The last two rows hold the rule for rewriting in place: the song's own bytes would be
  // overwritten, so the contents are made whole first, and contents that cannot be made leave
  // "old" untouched. When a new file is used, a failure after two pieces costs only that file.
  const Row table[] = {
      {"succeeds", none, none, false, "", "succeeded", "song.mml=abcdef!\n"},
      {"a new output file", none, none, false, "out.mml", "succeeded",
       "out.mml=abcdef!\nsong.mml=old\n"},
      {"the first piece not written", none,
       [](FakeFileSystem& f) { f.failAt(Step::writeAt, 1, noSpace()); }, false, "",
       "failed: No space left on device while writing the new contents [unchanged]",
       "song.mml=old\n"},
      {"the second piece not written", noUnnamedFiles,
       [](FakeFileSystem& f) { f.failAt(Step::writeAt, 2, noSpace()); }, false, "",
       "failed: No space left on device while writing the new contents [unchanged]",
       "song.mml=old\n"},
      {"the rest not written", none,
       [](FakeFileSystem& f) { f.failAt(Step::writeAt, 3, inputOutput()); }, false, "",
       "failed: Input/output error while writing the new contents [unchanged]", "song.mml=old\n"},
      {"not made, after two pieces", noUnnamedFiles, none, true, "",
       "failed: the new contents could not be made [unchanged]", "song.mml=old\n"},
      {"rewritten in place: made whole first", newFilesRefused, none, false, "", "succeeded",
       "song.mml=abcdef!\n"},
      {"rewritten in place: not made", newFilesRefused, none, true, "",
       "failed: the new contents could not be made [unchanged]", "song.mml=old\n"},
  };
  for (const Row& row : table) {
    FakeFileSystem files;
    files.put("song.mml", "old");
    row.setUp(files);
    const Result<SongText> song = readSongFile(files, "song.mml");
    // Has to stop the test, not just record a failure, because song->file is used below.
    ASSERT_TRUE(song) << row.name;
    files.resetCounts();
    row.faults(files);
    ContentsInTheMaking contents(row.contentsFail);
    // Neither call asks for a backup, and the output file is written here without naming the song,
    // which runCase does pass.
    const FileWrite written = row.outputName.empty()
                                  ? replaceSongFile(files, song->file, contents, "")
                                  : writeOutputFile(files, row.outputName, contents, "");
    const std::string outcome = written ? "succeeded"
                                                  : "failed: " + sentenceOf(written.failure()) + " [" +
                                                        stateName(written.failure().state) + "]";
    EXPECT_EQ(outcome, row.outcome) << row.name;
    EXPECT_EQ(files.dump(), row.folder) << row.name;
  }
}

// After a piece fails, the writer takes no more: later pieces are refused.
TEST(ReplacePolicyTest, NoPieceWrittenAfterOneFailed) {
  FakeFileSystem files;
  files.put("song.mml", "old");
  const Result<SongText> song = readSongFile(files, "song.mml");
  ASSERT_TRUE(song);
  files.resetCounts();
  // Fails the first call only. The fake would accept a second one, so a refusal of "cd" must come
  // from the writer itself.
  files.failAt(Step::writeAt, 1, noSpace());
  ContentsInTheMaking contents(false);
  const FileWrite written = replaceSongFile(files, song->file, contents, "");
  EXPECT_FALSE(written);
  // The first false is the armed fault, the second the writer's refusal to go on. Had "cd" been
  // written after "ab" was lost, the new file would have a hole in it.
  EXPECT_EQ(contents.laterWritten, (std::vector<bool>{false, false}));
  EXPECT_FALSE(contents.restWritten);
  EXPECT_EQ(files.dump(), "song.mml=old\n");
}

// A new file renamed over the song: every step before the rename leaves the
// song as it was, and no new file behind.
TEST(ReplacePolicyTest, NewFileRenamedOverTheSong) {
  const FileState unchanged = FileState::unchanged;
  // Failures before the rename report "unchanged", while a song saved by someone else reports
  // "notWritten" and keeps the other program's contents. The last row saves at the third identify
  // call, so that check has to stay between the finished new file and the rename. Adding or
  // dropping an identify call in the policy shifts that ordinal.
  runTable({
      {"succeeds", none, none, "", "", "", unchanged, "song.mml=new!\n"},
      {"unnamed file refused", none,
       [](FakeFileSystem& f) { f.failAt(Step::createUnnamed, 1, noSpace()); }, "", "",
       "No space left on device", unchanged, "song.mml=old\n"},
      {"named file refused", noUnnamedFiles,
       [](FakeFileSystem& f) { f.failAt(Step::createNamed, 1, noSpace()); }, "", "",
       "No space left on device", unchanged, "song.mml=old\n"},
      {"names taken, then one free", noUnnamedFiles,
       [](FakeFileSystem& f) {
         // Five taken names in a row, so the sixth attempt is the first that can succeed. The kind
         // nameTaken is what tells the policy to try another name; the row above fails without
         // that kind and ends at once.
         for (int call = 1; call <= 5; ++call) {
           f.failAt(Step::createNamed, call, failed("File exists", FailureKind::nameTaken));
         }
       },
       "", "", "", unchanged, "song.mml=new!\n"},
      {"every name taken", noUnnamedFiles,
       [](FakeFileSystem& f) {
         // No call ever succeeds here, so the row also shows that the tries are bounded: the
         // policy gives up and passes on the last message.
         f.failFrom(Step::createNamed, 1, failed("File exists", FailureKind::nameTaken));
       },
       "", "", "File exists", unchanged, "song.mml=old\n"},
      {"text not written", none, [](FakeFileSystem& f) { f.failAt(Step::writeAt, 1, noSpace()); },
       "", "", "No space left on device while writing the new contents", unchanged,
       "song.mml=old\n"},
      {"trailer not written", noUnnamedFiles,
       [](FakeFileSystem& f) { f.failAt(Step::writeAt, 2, noSpace()); }, "", "",
       "No space left on device while writing the new contents", unchanged, "song.mml=old\n"},
      {"guards not kept", none,
       [](FakeFileSystem& f) {
         // A new file that cannot carry over the old one's access rules must not take its place,
         // so this stops the write instead of being skipped.
         f.failAt(Step::keepWhatGuards, 1,
                  failed("its access control list cannot be kept (Operation not supported)"));
       },
       "", "", "its access control list cannot be kept (Operation not supported)", unchanged,
       "song.mml=old\n"},
      {"not flushed", none, [](FakeFileSystem& f) { f.failAt(Step::flush, 1, inputOutput()); },
       "", "", "Input/output error while flushing the new contents to disk", unchanged,
       "song.mml=old\n"},
      {"not named", none, [](FakeFileSystem& f) { f.failAt(Step::addName, 1, inputOutput()); },
       "", "", "Input/output error", unchanged, "song.mml=old\n"},
      {"not closed", noUnnamedFiles,
       [](FakeFileSystem& f) { f.failAt(Step::finishWriting, 1, inputOutput()); }, "", "",
       "Input/output error while flushing the new contents to disk", unchanged,
       "song.mml=old\n"},
      {"rename refused", noUnnamedFiles,
       [](FakeFileSystem& f) {
         // A rename refused at this point ends the write with the song unchanged. The fake's
         // renameRefused switch, used in the table for rewriting in place, leads to a rewrite
         // instead.
         f.failAt(Step::renameOver, 1, failed("Permission denied", FailureKind::refused));
       },
       "", "", "Permission denied", unchanged, "song.mml=old\n"},
      {"a mount point", [](FakeFileSystem& f) { f.mountPoint = true; }, none, "", "",
       "Device or resource busy", unchanged, "song.mml=old\n"},
      {"saved while written", none,
       [](FakeFileSystem& f) { f.saveAt(Step::writeAt, 1, "song.mml", "saved"); }, "", "",
       kChanged, FileState::notWritten, "song.mml=saved\n"},
      {"saved in the last step before the rename", none,
       [](FakeFileSystem& f) { f.saveAt(Step::identify, 3, "song.mml", "saved"); }, "", "",
       kChanged, FileState::notWritten, "song.mml=saved\n"},
  });
}

// A rename that fails after the old file is gone keeps the new contents
// under their temporary name, which is random: its message and folder are
// checked here rather than in a table row.
TEST(ReplacePolicyTest, NewContentsKeptWhenTheOldFileIsGone) {
  FakeFileSystem files;
  files.unnamedFiles = false;
  files.put("song.mml", "old");
  const Result<SongText> song = readSongFile(files, "song.mml");
  files.resetCounts();
  // The kind replacedPartly, not the message, says that the old file may be gone. The temporary
  // file is then the only sure copy of the new contents and must not be removed as it is after
  // other failed renames.
  files.failAt(Step::renameOver, 1, failed("Access is denied", FailureKind::replacedPartly));
  const FileWrite written = replaceSongFile(files, song->file, kText, kTrailer, "");
  EXPECT_FALSE(written);
  EXPECT_EQ(written.failure().state, FileState::damaged);
  const std::string prefix = "Access is denied; the new contents are kept as ";
  // An assertion that ends the test, because substr in the next line throws if the message is
  // shorter than the prefix.
  ASSERT_EQ(sentenceOf(written.failure()).substr(0, prefix.size()), prefix);
  const std::string keptAs = sentenceOf(written.failure()).substr(prefix.size());
  // The name in the message has to be one that the policy could have made, since the user will
  // look for the file under it.
  EXPECT_TRUE(isTemporaryName(keptAs)) << keptAs;
  // The armed fault reports a lost file but does not remove it from the fake, so song.mml is still
  // listed. What counts is that the file named in the message exists and is complete.
  EXPECT_EQ(files.dump(), keptAs + "=new!\nsong.mml=old\n");
}

// Where the folder refuses a new file (or the rename), the song is rewritten
// where it is; a write that fails part-way puts the old contents back.
TEST(ReplacePolicyTest, RewriteInPlace) {
  const FileState unchanged = FileState::unchanged;
  // The old contents are read before the first write, since they are needed to undo it. Trace of
  // "write fails part-way": call 1 writes "new", call 2 fails on the trailer, and the next writes
  // put "old" back, giving "restored". With failFrom, the writing back fails too, so "new" without
  // its trailer remains and the state is "damaged". The checks for size, access and room come
  // earlier and leave the song unchanged.
  runTable({
      {"folder refuses new files", newFilesRefused, none, "", "", "", unchanged,
       "song.mml=new!\n"},
      {"sticky folder refuses the rename", [](FakeFileSystem& f) { f.renameRefused = true; },
       none, "", "", "", unchanged, "song.mml=new!\n"},
      {"append-only folder", [](FakeFileSystem& f) { f.appendOnly = true; }, none, "", "", "",
       unchanged, "song.mml=new!\n"},
      {"over the size limit", newFilesRefused,
       [](FakeFileSystem& f) { f.failAt(Step::sizeAllowed, 1, failed("File too large")); }, "",
       "", "File too large", unchanged, "song.mml=old\n"},
      {"not writable", newFilesRefused,
       [](FakeFileSystem& f) { f.failAt(Step::openToWrite, 2, failed("Permission denied")); },
       "", "", "Permission denied", unchanged, "song.mml=old\n"},
      {"old contents not read", newFilesRefused,
       [](FakeFileSystem& f) { f.failAt(Step::readAt, 1, inputOutput()); }, "", "",
       "Input/output error while reading the old contents", unchanged, "song.mml=old\n"},
      {"no room", newFilesRefused,
       [](FakeFileSystem& f) { f.failAt(Step::reserve, 1, noSpace()); }, "", "",
       "No space left on device", unchanged, "song.mml=old\n"},
      {"write fails part-way", newFilesRefused,
       [](FakeFileSystem& f) { f.failAt(Step::writeAt, 2, noSpace()); }, "", "",
       "No space left on device while rewriting it in place", FileState::restored,
       "song.mml=old\n"},
      {"flush fails", newFilesRefused,
       [](FakeFileSystem& f) { f.failAt(Step::flush, 1, inputOutput()); }, "", "",
       "Input/output error while rewriting it in place", FileState::restored, "song.mml=old\n"},
      {"old contents not written back", newFilesRefused,
       [](FakeFileSystem& f) { f.failFrom(Step::writeAt, 2, noSpace()); }, "", "",
       "No space left on device while rewriting it in place, and again while writing the old "
       "contents back (No space left on device)",
       FileState::damaged, "song.mml=new\n"},
      {"saved while the old contents are read", newFilesRefused,
       [](FakeFileSystem& f) { f.saveAt(Step::readAt, 1, "song.mml", "saved"); }, "", "",
       kChanged, FileState::notWritten, "song.mml=saved\n"},
      {"no backup copy where no new file can be made", newFilesRefused, none, ".orig", "",
       "the backup song.mml.orig cannot be made: Permission denied", unchanged,
       "song.mml=old\n"},
  });
}

// -b: the old contents kept as a second name of the old file, else as a
// copy; a backup that cannot be made stops the write before anything is
// replaced, and no step leaves a file behind.
TEST(ReplacePolicyTest, Backups) {
  const FileState unchanged = FileState::unchanged;
  // The usual result of a backup that failed: the song as it was, no backup and no temporary file.
  const std::string old = "song.mml=old\n";
  // The new file is written before the backup is made, and that fixes the ordinals: writeAt calls
  // 1 and 2 are text and trailer, so call 3 is the copy, and the copy's flush is number 2. A
  // second name is put in place by a rename of its own, which comes before the song's, hence
  // renameOver call 1. The name that is too long has 8 + 250 = 258 characters. In "saved after the
  // backup" the backup reads "saved" because it is still the same file as the song.
  runTable({
      {"second name", none, none, ".orig", "", "", unchanged,
       "song.mml=new!\nsong.mml.orig=old\n"},
      {"second name replaces an older backup",
       [](FakeFileSystem& f) { f.put("song.mml.orig", "older"); }, none, ".orig", "", "",
       unchanged, "song.mml=new!\nsong.mml.orig=old\n"},
      {"already a second name of the song",
       [](FakeFileSystem& f) { f.link("song.mml.orig", "song.mml"); }, none, ".orig", "", "",
       unchanged, "song.mml=new!\nsong.mml.orig=old\n"},
      {"backup name is a folder",
       [](FakeFileSystem& f) { f.put("song.mml.orig", "")->type = FileType::folder; }, none,
       ".orig", "", "the backup song.mml.orig cannot be made: is a folder", unchanged,
       "song.mml=old\nsong.mml.orig=(folder)\n"},
      {"backup name too long", none, none, std::string(250, 'x'), "",
       "the backup song.mml" + std::string(250, 'x') + " cannot be made: File name too long",
       unchanged, old},
      {"second name not renamed", none,
       [](FakeFileSystem& f) { f.failAt(Step::renameOver, 1, failed("Permission denied")); },
       ".orig", "", "the backup song.mml.orig cannot be made: Permission denied", unchanged,
       old},
      {"copy", noSecondNamesNorUnnamedFiles, none, ".orig", "", "", unchanged,
       "song.mml=new!\nsong.mml.orig=old\n"},
      {"copy not written", noSecondNamesNorUnnamedFiles,
       [](FakeFileSystem& f) { f.failAt(Step::writeAt, 3, noSpace()); }, ".orig", "",
       "the backup song.mml.orig cannot be made: No space left on device", unchanged, old},
      {"copy not flushed", noSecondNamesNorUnnamedFiles,
       [](FakeFileSystem& f) { f.failAt(Step::flush, 2, inputOutput()); }, ".orig", "",
       "the backup song.mml.orig cannot be made: Input/output error while flushing it to disk",
       unchanged, old},
      {"copy's guards not kept", noSecondNamesNorUnnamedFiles,
       [](FakeFileSystem& f) {
         // Call 1 kept the guards of the new file and call 2 those of the copy. A backup readable
         // by more people than the song would give its contents away, so this failure stops the
         // write too.
         f.failAt(Step::keepWhatGuards, 2, failed("its extended attribute user.x cannot be kept"));
       },
       ".orig", "",
       "the backup song.mml.orig cannot be made: its extended attribute user.x cannot be kept",
       unchanged, old},
      {"old contents not read for the copy", noSecondNamesNorUnnamedFiles,
       [](FakeFileSystem& f) { f.failAt(Step::readAt, 1, inputOutput()); }, ".orig", "",
       "the backup song.mml.orig cannot be made: Input/output error while reading the old "
       "contents",
       unchanged, old},
      {"saved during the copy", noSecondNamesNorUnnamedFiles,
       [](FakeFileSystem& f) { f.saveAt(Step::writeAt, 3, "song.mml", "saved"); }, ".orig", "",
       kChanged, FileState::notWritten, "song.mml=saved\n"},
      {"saved during the copy, an older backup stays",
       [](FakeFileSystem& f) {
         // Called from here because a row has room for one setUp, and this one needs the switches
         // as well as an older backup.
         noSecondNamesNorUnnamedFiles(f);
         // The save strikes at the copy's flush, before the copy takes the backup's name, so the
         // older backup must still be there afterwards.
         f.put("song.mml.orig", "older");
       },
       [](FakeFileSystem& f) { f.saveAt(Step::flush, 2, "song.mml", "saved"); }, ".orig", "",
       kChanged, FileState::notWritten, "song.mml=saved\nsong.mml.orig=older\n"},
      {"saved after the backup", none,
       [](FakeFileSystem& f) { f.saveAt(Step::identify, 4, "song.mml", "saved"); }, ".orig", "",
       kChanged, FileState::notWritten, "song.mml=saved\nsong.mml.orig=saved\n"},
      {"no backup for a rename that cannot be done",
       [](FakeFileSystem& f) { f.mountPoint = true; }, none, ".orig", "",
       "Device or resource busy", unchanged, old},
  });
}

// -o: a new file, or an existing one replaced as the song is.
TEST(ReplacePolicyTest, OutputFiles) {
  // Ends the expected folder of each row: whatever becomes of the output file, the song is only
  // read.
  const std::string song = "song.mml=old\n";
  // A new output file has no old contents to fall back on, so a refused creation is final and
  // reports "notWritten" rather than turning to a rewrite in place. The null device is neither
  // renamed over nor given a backup, and its entry stays as it was.
  runTable({
      {"new file", none, none, "", "out.mml", "", FileState::unchanged,
       "out.mml=new!\n" + song},
      {"new file not made", none,
       [](FakeFileSystem& f) { f.failAt(Step::createUnnamed, 1, failed("Permission denied",
                                                                         FailureKind::refused)); },
       "", "out.mml", "Permission denied", FileState::notWritten, song},
      {"new file not renamed", none,
       [](FakeFileSystem& f) { f.failAt(Step::renameOver, 1, noSpace()); }, "", "out.mml",
       "No space left on device", FileState::notWritten, song},
      {"append-only folder", [](FakeFileSystem& f) { f.appendOnly = true; }, none, "", "out.mml",
       "its folder is append-only, so no file in it can be renamed or removed",
       FileState::notWritten, song},
      {"link not followed", none, [](FakeFileSystem& f) { f.linkRefused = true; }, "", "out.mml",
       "the symbolic link \"out.mml\" belongs to another user in a shared sticky folder and is "
       "not followed",
       FileState::unchanged, song},
      {"the null device",
       [](FakeFileSystem& f) { f.put("null", "")->type = FileType::nullDevice; }, none, "",
       "null", "", FileState::unchanged, "null=\n" + song},
      {"a folder", [](FakeFileSystem& f) { f.put("out", "")->type = FileType::folder; }, none,
       "", "out", "is a folder", FileState::unchanged, "out=(folder)\n" + song},
      {"existing file, with backup", [](FakeFileSystem& f) { f.put("out.mml", "before"); }, none,
       ".orig", "out.mml", "", FileState::unchanged,
       "out.mml=new!\nout.mml.orig=before\n" + song},
      // A backup renamed over the song would take the song's place, its
      // definitions lost: refused before anything is written, whichever
      // name leads to the song.
      {"backup named as the song", [](FakeFileSystem& f) { f.put("song", "before"); }, none,
       ".mml", "song", "its backup song.mml would replace the song being read, song.mml",
       FileState::unchanged, "song=before\n" + song},
      {"backup named as a second name of the song",
       [](FakeFileSystem& f) {
         // The output must already exist, for otherwise there would be nothing to back up and the
         // clash could not arise.
         f.put("out.mml", "before");
         // The backup's name differs from the song's but leads to the same file, so comparing
         // names would miss it; the files themselves have to be compared.
         f.link("out.mml.orig", "song.mml");
       },
       none, ".orig", "out.mml",
       "its backup out.mml.orig would replace the song being read, song.mml",
       FileState::unchanged, "out.mml=before\nout.mml.orig=old\n" + song},
      {"existing file changed", [](FakeFileSystem& f) { f.put("out.mml", "before"); },
       [](FakeFileSystem& f) { f.saveAt(Step::writeAt, 1, "out.mml", "saved"); }, "", "out.mml",
       "the file changed on disk while the song was expanded", FileState::notWritten,
       "out.mml=saved\n" + song},
  });
}

// Leftovers: only old files of this user that carry quilvane's mark, held
// by no one, and never a file this run is about.
TEST(ReplacePolicyTest, Leftovers) {
  FakeFileSystem files;
  // The clock against which age is measured: a file written at 100 is 4900 old, one written at
  // 4990 only 10.
  files.now = 5000;
  // Makes a file that looks left behind and returns its node, so that a line below can change one
  // more property, such as the owner or the type.
  const auto left = [&](const std::string& name, std::int64_t written, bool marked) {
    auto node = files.put(name, "left");
    node->modified = written;
    node->marked = marked;
    return node;
  };
  // The one file that meets all the conditions, and the only one missing from the folder at the
  // end. The others each break at least one of them.
  left(".quilvane-OldOne", 100, true);
  left(".quilvane-NoMrk", 100, false);
  left(".quilvane-NoMark", 100, false);
  // Only 10 old, so it may belong to another run that is still working.
  left(".quilvane-Recent", 4990, true);
  left(".quilvane-Others", 100, true)->ownedByUser = false;
  // Marked, old and owned by the user, but with eight characters after the prefix where the
  // removed file has six: the form of the name counts as well as the mark.
  left(".quilvane-too-long", 100, true);
  left(".quilvane-Folder", 100, true)->type = FileType::folder;
  // Named as a leftover, marked and old (as a song written by a killed run
  // in the instant before its mark went), but the song of this run.
  left(".quilvane-abc123", 100, true);
  left(".quilvane-Locked", 100, true);
  // A plain file standing by; in this test the song is .quilvane-abc123.
  files.put("song.mml", "old");
  {
    // Holds the file open for the length of the block, as a running program would. It has to
    // outlive the write below, or the file would count as held by no one.
    const auto open = files.openToRead(Folder(), ".quilvane-Locked");
    ASSERT_TRUE(open);
    const Result<SongText> song = readSongFile(files, ".quilvane-abc123");
    ASSERT_TRUE(song);
    // The backup is a second name of the old file, so it keeps the text "left" and the mark, while
    // the song becomes a new file without one.
    const FileWrite written = replaceSongFile(files, song->file, kText, kTrailer, ".orig");
    EXPECT_TRUE(written) << sentenceOf(written.failure());
  }
  EXPECT_EQ(files.dump(),
            ".quilvane-Folder=(folder) (marked)\n"
            ".quilvane-Locked=left (marked)\n"
            ".quilvane-NoMark=left\n"
            ".quilvane-NoMrk=left\n"
            ".quilvane-Others=left (marked)\n"
            ".quilvane-Recent=left (marked)\n"
            ".quilvane-abc123=new!\n"
            ".quilvane-abc123.orig=left (marked)\n"
            ".quilvane-too-long=left (marked)\n"
            "song.mml=old\n");
}

// A song that carries a leftover's name and mark (as one written by a killed
// run) is the song all the same when the run writes elsewhere; so is any
// other name of it.
TEST(ReplacePolicyTest, LeftoversNeverTheSongWrittenElsewhere) {
  FakeFileSystem files;
  files.now = 5000;
  auto song = files.put(".quilvane-Ab12Cd", "old");
  // Old and marked, just like the file that is removed in the test above, so only being the song
  // protects it.
  song->modified = 100;
  song->marked = true;
  // Shares the song's node and with it the age and the mark. It survives only if leftovers are
  // compared with the song by file and not by name.
  files.link(".quilvane-Second", ".quilvane-Ab12Cd");
  const Result<SongText> read = readSongFile(files, ".quilvane-Ab12Cd");
  ASSERT_TRUE(read);
  // The song is not the file being replaced here, so handing over read->file is how the policy
  // learns which file to spare.
  const FileWrite written = writeOutputFile(files, "out.mml", kText, kTrailer, "", read->file);
  EXPECT_TRUE(written) << sentenceOf(written.failure());
  EXPECT_EQ(files.dump(),
            ".quilvane-Ab12Cd=old (marked)\n"
            ".quilvane-Second=old (marked)\n"
            "out.mml=new!\n");
}

// How a read ended, as the rows below say it: read, not opened, or failed
// after it was opened.
enum class ReadStatus { read, cannotOpen, failed };

// Only the kind notOpened counts as not opened. A link that is refused comes out as failed,
// although nothing was read through it.
ReadStatus statusOf(const Result<SongText>& song) {
  if (song) return ReadStatus::read;
  return song.kind() == FailureKind::notOpened ? ReadStatus::cannotOpen : ReadStatus::failed;
}

// The faults are armed in setUp, before the read and without a reset of the counts, so readAt call
// 1 is the first read of the song itself.
TEST(ReplacePolicyTest, Reads) {
  struct ReadCase {
    const char* name;
    std::function<void(FakeFileSystem&)> setUp;
    std::string song;  // the name read
    ReadStatus status;
    // Holds the text when status is read and the message otherwise; one field is enough because a
    // read gives one or the other.
    std::string outcome;  // the message, or the text read
  };
  const ReadCase table[] = {
      {"a song", none, "song.mml", ReadStatus::read, "old"},
      {"missing", none, "other.mml", ReadStatus::cannotOpen, "No such file or directory"},
      {"a folder", [](FakeFileSystem& f) { f.put("songs", "")->type = FileType::folder; },
       "songs", ReadStatus::cannotOpen, "is a folder"},
      {"a device", [](FakeFileSystem& f) { f.put("null", "")->type = FileType::nullDevice; },
       "null", ReadStatus::cannotOpen, "is not a regular file"},
      {"another user's link", [](FakeFileSystem& f) { f.linkRefused = true; }, "song.mml",
       ReadStatus::failed,
       "the symbolic link \"song.mml\" belongs to another user in a shared sticky folder and is "
       "not followed"},
      {"saved while read, read again",
       [](FakeFileSystem& f) { f.saveAt(Step::readAt, 1, "song.mml", "saved"); }, "song.mml",
       ReadStatus::read, "saved"},
      {"kept changing",
       [](FakeFileSystem& f) {
         // One save is answered by reading again, as the row above shows. Here the saves go on
         // until the policy gives up, and from the second on they write the same text, so a change
         // is not told by comparing contents.
         for (int call = 1; call <= 4; ++call) f.saveAt(Step::readAt, call, "song.mml", "saved");
       },
       "song.mml", ReadStatus::failed, "the song kept changing on disk while it was read"},
      {"read fails", [](FakeFileSystem& f) { f.failFrom(Step::readAt, 1, inputOutput()); },
       "song.mml", ReadStatus::failed, "Input/output error while reading it"},
  };
  for (const ReadCase& row : table) {
    FakeFileSystem files;
    files.put("song.mml", "old");
    row.setUp(files);
    const Result<SongText> song = readSongFile(files, row.song);
    EXPECT_EQ(statusOf(song), row.status) << row.name;
    EXPECT_EQ(song ? song->text : sentenceOf(song.failure()), row.outcome)
        << row.name;
  }
}

TEST(ReplacePolicyTest, NamesInMessagesStayOnOneLine) {
  EXPECT_EQ(nameForMessage("song.mml"), "song.mml");
  // The literals are split because a hex escape takes in as many hex digits as follow: "\x1bd"
  // would be read as one escape and not as the byte 1b followed by a letter d.
  EXPECT_EQ(nameForMessage("a\nb\rc\x1b" "d\x7f"), "a\\nb\\rc\\x1bd\\x7f");
  // Backslashes are left single, so that a Windows path in a message can still be read and copied.
  EXPECT_EQ(nameForMessage("C:\\songs\\é.mml"), "C:\\songs\\é.mml");
  // Bytes that are not well-formed UTF-8 are escaped as control bytes are;
  // characters of every length stay.
  const struct {
    const char* name;
    std::string_view given;
    // Equal to given where nothing needs escaping. Where a sequence is broken, only the bad byte
    // is escaped and reading goes on at the next one: after a lone lead byte, "(" stays as it is.
    // The last two rows are well-formed but still escaped, since they could change how the line is
    // displayed.
    std::string_view shown;
  } kCases[] = {
      {"Japanese", "夜の港.mml", "夜の港.mml"},
      {"emoji, four bytes", "\xf0\x9f\x8e\xb5.mml", "\xf0\x9f\x8e\xb5.mml"},
      {"a stray byte", "a\xff" "b", "a\\xff" "b"},
      {"a lead byte at the end", "a\xc3", "a\\xc3"},
      {"a lead byte before ASCII", "\xc3(", "\\xc3("},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"overlong three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"last code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"continuation alone", "\x80", "\\x80"},
      {"a mark that turns the text's direction", "a\xe2\x80\xae" "b", "a\\xe2\\x80\\xae" "b"},
      {"a C1 control", "\xc2\x9b", "\\xc2\\x9b"},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(nameForMessage(row.given), row.shown) << row.name;
  }
}

}  // namespace
}  // namespace quilvane

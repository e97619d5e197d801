/*
 * Compares the diff that unifiedDiff makes, byte for byte, with the expected text. It is given two
 * texts, a map of the stretches they share and a name for the header. The map only proposes
 * matches: a mapped byte that differs still comes out as a change. A table covers the hunks, and a
 * second test the name alone.
 */
#include "driver/unified_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilvane {
namespace {

using Stretches = std::vector<SourceBuffer::FileStretch>;

struct DiffCase {
  const char* name;
  std::string before;
  std::string after;
  // textStart counts bytes in `after`, fileStart in `before`: {2, 0, 21} maps all ten old lines to
  // two bytes later, behind a new "0\n".
  Stretches kept;  // {textStart, fileStart, length}
  std::string diff;
};

// Ten numbered lines, "1\n" to "10\n".
std::string numberedLines(int first, int last) {
  std::string lines;
  for (int line = first; line <= last; ++line) lines += std::to_string(line) + "\n";
  return lines;
}

TEST(UnifiedDiffTest, HunksAsDiffWritesThem) {
  const std::string ten = numberedLines(1, 10);
  const DiffCase cases[] = {
      {"equal texts give no diff", "a\nb\n", "a\nb\n", {{0, 0, 4}}, ""},
      {"a kept byte that differs is a change: the @EK that became ;;;",
       "x\n@EK1 = {8}\ny\n", "x\n;;;1 = {8}\ny\n", {{0, 0, 15}},
       "--- s\n+++ s\n@@ -1,3 +1,3 @@\n x\n-@EK1 = {8}\n+;;;1 = {8}\n y\n"},
      {"a block replaced inside a line gives the whole line",
       ten, numberedLines(1, 4) + "5 v12c8\n" + numberedLines(6, 10),
       {{0, 0, 9}, {15, 9, 12}},
       "--- s\n+++ s\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+5 v12c8\n 6\n 7\n 8\n"},
      {"three lines of context at most, fewer at the edges",
       ten, "0\n" + ten, {{2, 0, 21}}, "--- s\n+++ s\n@@ -1,3 +1,4 @@\n+0\n 1\n 2\n 3\n"},
      {"changes six lines apart share a hunk",
       ten, "A\n" + numberedLines(2, 7) + "H\n" + numberedLines(9, 10),
       {{2, 2, 12}, {16, 16, 5}},
       "--- s\n+++ s\n@@ -1,10 +1,10 @@\n-1\n+A\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+H\n 9\n 10\n"},
      {"changes seven lines apart make two hunks",
       ten + "11\n", "A\n" + numberedLines(2, 8) + "I\n" + numberedLines(10, 11),
       {{2, 2, 14}, {18, 18, 6}},
       "--- s\n+++ s\n@@ -1,4 +1,4 @@\n-1\n+A\n 2\n 3\n 4\n@@ -6,6 +6,6 @@\n 6\n 7\n 8\n-9\n+I\n 10\n 11\n"},
      {"text added after a last line without a line end",
       "a\nb", "a\nb;trailer", {{0, 0, 3}},
       "--- s\n+++ s\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b;trailer\n"
       "\\ No newline at end of file\n"},
      {"a line of its own after a last line end",
       "a\n", "a\n;trailer", {{0, 0, 2}},
       "--- s\n+++ s\n@@ -1 +1,2 @@\n a\n+;trailer\n\\ No newline at end of file\n"},
      {"an empty text", "", ";trailer", {},
       "--- s\n+++ s\n@@ -0,0 +1 @@\n+;trailer\n\\ No newline at end of file\n"},
      {"lines removed whole", "a\nEK1 EKOF\nb\n", "a\nb\n", {{0, 0, 2}, {2, 11, 2}},
       "--- s\n+++ s\n@@ -1,3 +1,2 @@\n a\n-EK1 EKOF\n b\n"},
      {"a map out of order only makes the change larger", "a\nb\nc\n", "a\nB\nc\n",
       {{0, 0, 2}, {4, 4, 2}, {0, 0, 1}}, "--- s\n+++ s\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
  };
  for (const DiffCase& row : cases) {
    EXPECT_EQ(unifiedDiff(row.before, row.after, row.kept, "s"), row.diff) << row.name;
  }
}

TEST(UnifiedDiffTest, NamesQuotedAsDiffQuotesThem) {
  const Stretches none;
  const std::string diff = unifiedDiff("", "x", none, "my \"song\"\t1.mml");
  EXPECT_EQ(diff.substr(0, diff.find("@@")),
            "--- \"my \\\"song\\\"\\t1.mml\"\n+++ \"my \\\"song\\\"\\t1.mml\"\n");
  // Counts 4 + 11 + 1 bytes and then "++", so a plain name stands unquoted with the line end right
  // behind it.
  EXPECT_EQ(unifiedDiff("", "x", none, "songs/a.mml").substr(0, 18), "--- songs/a.mml\n++");
}

}  // namespace
}  // namespace quilvane

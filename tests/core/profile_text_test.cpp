// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "core/profile_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

using namespace std::string_literals;

namespace {

// A hand-edited file: comments, odd spacing, a key before any section, a key in two sections,
// a section given twice, a header without "]" and a line without "=".
const std::string kSample =
    "; settings of the simulator\n"
    "Baud=before any section\n"
    "\n"
    "[TPesoforja_Frm]\n"
    "  ComboBox1_ItemIndex  =  3  \n"
    "ComboBox2_ItemIndex=\n"
    ";ComboBox3_ItemIndex=1\n"
    "just some words\n"
    "Path = C:\\a b = c \n"
    "\n"
    "[Other]\n"
    "ComboBox4_ItemIndex=2\n"
    "[ tpesoforja_frm ]\n"
    "ComboBox1_ItemIndex=4\n"
    "Late=duplicate section\n"
    "[Open\n"
    "Key=\tvalue\t\n";

// An empty optional means the key was not found, while "" means it is there with nothing after the
// '='. The two must stay apart, as a caller may use a default for the first alone.
struct ReadCase {
  const char* name;
  std::string section;
  std::string key;
  std::optional<std::string> value;
};

// Keeps failure output to the case name, where the default would dump the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class FindProfileValueTable : public ::testing::TestWithParam<ReadCase> {};

// The cases share one sample, so a change to kSample can affect several of them at once.
TEST_P(FindProfileValueTable, ReadsTheSampleFile) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(p05a::FindProfileValue(kSample, c.section, c.key), c.value);
}

// ComboBox1_ItemIndex gives 3, not the 4 of the repeated section. Late stands only in the repeat,
// so it is missing: sections of the same name are not merged. Path is split at its first '=',
// which leaves "C:\\a b = c" with its inner blanks. The header "[Open" takes the rest of its line
// as the name, and the tabs around "value" are dropped like spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindProfileValueTable,
    ::testing::Values(ReadCase{"BlanksAroundKeyAndValueIgnored", "TPesoforja_Frm", "ComboBox1_ItemIndex", "3"},
                      ReadCase{"NamesMatchWithoutCase", "TPESOFORJA_frm", "combobox1_itemindex", "3"},
                      ReadCase{"EmptyValueIsPresent", "TPesoforja_Frm", "ComboBox2_ItemIndex", ""},
                      ReadCase{"CommentedKeyIsMissing", "TPesoforja_Frm", "ComboBox3_ItemIndex", std::nullopt},
                      ReadCase{"ValueKeepsInnerBlanksAndEquals", "TPesoforja_Frm", "Path", "C:\\a b = c"},
                      ReadCase{"KeyOfAnotherSection", "TPesoforja_Frm", "ComboBox4_ItemIndex", std::nullopt},
                      ReadCase{"KeyInOtherSection", "Other", "ComboBox4_ItemIndex", "2"},
                      ReadCase{"FirstOfTwoSectionsWins", "tpesoforja_frm", "Late", std::nullopt},
                      ReadCase{"KeysBeforeAnySectionBelongToNone", "", "Baud", std::nullopt},
                      ReadCase{"MissingSection", "Missing", "ComboBox1_ItemIndex", std::nullopt},
                      ReadCase{"MissingKey", "Other", "Nothing", std::nullopt},
                      ReadCase{"LineWithoutEqualsIsNoKey", "TPesoforja_Frm", "just some words", std::nullopt},
                      ReadCase{"HeaderWithoutBracket", "open", "key", "value"}),
    [](const auto& info) { return std::string(info.param.name); });

// The CR must go with the line ending: otherwise "B=\r\n" would give a CR in place of an empty
// value. The final line has no ending and must still be read.
TEST(FindProfileValue, CrLfFileReadsLikeLfFile) {
  const std::string crlf = "[S]\r\nA = 1 \r\nB=\r\n\r\n[T]\r\nA=2";
  EXPECT_EQ(p05a::FindProfileValue(crlf, "s", "a"), "1");
  EXPECT_EQ(p05a::FindProfileValue(crlf, "S", "B"), "");
  EXPECT_EQ(p05a::FindProfileValue(crlf, "T", "A"), "2");
}

// Notepad saves a file with a UTF-8 byte order mark before its first line.
TEST(FindProfileValue, AByteOrderMarkBelongsToNoLine) {
  const std::string mark = "\xEF\xBB\xBF";
  // If the mark were left in place, the first line would not start with '[' and the whole section
  // would be lost.
  EXPECT_EQ(p05a::FindProfileValue(mark + "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n", "ports", "com1"), "/dev/ttyUSB0");
  EXPECT_TRUE(p05a::HasProfileSection(mark + "[Ports]\nCOM1=x\n", "Ports"));
  // Skipping the mark doesn't change the rule for keys above the first header: an empty section
  // name does not reach them.
  EXPECT_EQ(p05a::FindProfileValue(mark + "k=1\n[S]\nk=2\n", "", "k"), std::nullopt);
  // Only at the very start is it a mark; anywhere else it is a byte of the text.
  EXPECT_FALSE(p05a::HasProfileSection("\n" + mark + "[Ports]\n", "Ports"));
  // One mark is dropped at most. The second is text, so its line no longer starts with '[' and is
  // no header.
  EXPECT_FALSE(p05a::HasProfileSection(mark + mark + "[Ports]\n", "Ports"));
}

// Lengths decide, not terminators: a C string comparison would stop "A\0B" at its first letter and
// take it for "A".
TEST(FindProfileValue, NulBytesAreOrdinaryBytes) {
  // The s suffix is needed, as the content would otherwise end at its first byte 0, two characters
  // in.
  const std::string content = "[A\0B]\nk=1\n\0\0\n[B]\nj=x\0y\nk=2\n"s;
  EXPECT_EQ(p05a::FindProfileValue(content, "B", "k"), "2");
  EXPECT_EQ(p05a::FindProfileValue(content, "B", "j"), "x\0y"s);
  EXPECT_EQ(p05a::FindProfileValue(content, "A\0B"s, "k"), "1");
  EXPECT_EQ(p05a::FindProfileValue(content, "A", "k"), std::nullopt);
}

// Blanks are trimmed before the cut: the two spaces in front of the long value don't count, or
// only 2045 letters would be left. A value of exactly 2047 bytes comes back whole.
TEST(FindProfileValue, ValueIsCutAt2047Bytes) {
  const std::string longValue(3000, 'x');
  const std::string content = "[S]\nk=  " + longValue + "  \nshort=" + std::string(2047, 'y') + "\n";
  EXPECT_EQ(p05a::FindProfileValue(content, "S", "k"), std::string(2047, 'x'));
  EXPECT_EQ(p05a::FindProfileValue(content, "S", "short"), std::string(2047, 'y'));
}

// Here before and after are complete file contents, so a case also shows what must stay as it was.
struct WriteCase {
  const char* name;
  std::string before;
  std::string section;
  std::string key;
  std::string value;
  std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class SetProfileValueTable : public ::testing::TestWithParam<WriteCase> {};

// Comparing the whole text catches a stray change elsewhere in the file. Reading the value back
// then proves that the writer and the reader agree on names, including those passed with capitals
// or blanks of their own.
TEST_P(SetProfileValueTable, ChangesOnlyWhatItMust) {
  const WriteCase& c = GetParam();
  const std::string written = p05a::SetProfileValue(c.before, c.section, c.key, c.value);
  EXPECT_EQ(written, c.after);
  EXPECT_EQ(p05a::FindProfileValue(written, c.section, c.key), c.value);
}

// A replaced line is written anew as KEY=VALUE in the caller's spelling, so "  Baud  =  9600  "
// becomes "BAUD=4800", with its line ending kept. A new key goes after the last line of the
// section that isn't blank, and comments count as such lines. A last line without an ending is
// given one first. In "[A]\r\nx=1\n", which mixes both endings, the added line takes CR LF.
// "x=1\r" has no line feed, so one completes it and the new section uses LF.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetProfileValueTable,
    ::testing::Values(
        WriteCase{"ReplaceKeepsEveryOtherByte", "; top\n[s]\n  Baud  =  9600  \nParity=0\n\n[Other]\nbaud=1\n", "S",
                  "BAUD", "4800", "; top\n[s]\nBAUD=4800\nParity=0\n\n[Other]\nbaud=1\n"},
        WriteCase{"ReplaceKeepsCrLf", "[S]\r\nA=1\r\nB=2\r\n", "S", "A", "-1", "[S]\r\nA=-1\r\nB=2\r\n"},
        WriteCase{"ReplaceLastLineWithoutEnding", "[S]\nA=1", "S", "A", "17", "[S]\nA=17"},
        WriteCase{"ReplaceOnlyInFirstOfTwoSections", "[S]\nA=1\n[S]\nA=2\n", "s", "a", "3", "[S]\na=3\n[S]\nA=2\n"},
        WriteCase{"ReplaceKeepsNulBytesElsewhere", "\0[x\n[S]\nA=\0\nB=\0\n"s, "S", "A", "5",
                  "\0[x\n[S]\nA=5\nB=\0\n"s},
        WriteCase{"AddKeyBeforeTheBlankLinesThatEndTheSection", "[A]\nx=1\n\n\n[B]\ny=2\n", "A", "z", "3",
                  "[A]\nx=1\nz=3\n\n\n[B]\ny=2\n"},
        WriteCase{"AddKeyAfterACommentEndingTheSection", "[A]\nx=1\n;note\n  \n", "A", "z", "3",
                  "[A]\nx=1\n;note\nz=3\n  \n"},
        WriteCase{"AddKeyToEmptySection", "[A]\n[B]\n", "a", "z", "3", "[A]\nz=3\n[B]\n"},
        WriteCase{"AddKeyToFirstOfTwoSections", "[A]\nx=1\n[A]\nz=1\n", "A", "z", "2", "[A]\nx=1\nz=2\n[A]\nz=1\n"},
        WriteCase{"AddKeyToLastLineWithoutEnding", "[A]\nx=1", "A", "z", "3", "[A]\nx=1\nz=3\n"},
        WriteCase{"AddKeyUsesTheFilesLineEnding", "[A]\r\nx=1\n", "A", "z", "3", "[A]\r\nx=1\nz=3\r\n"},
        WriteCase{"AppendSectionToEmptyContent", "", "TPesoforja_Frm", "FormVersion", "0",
                  "[TPesoforja_Frm]\nFormVersion=0\n"},
        WriteCase{"AppendSection", "[A]\nx=1\n", "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n"},
        WriteCase{"AppendSectionAfterLastLineWithoutEnding", "[A]\nx=1", "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n"},
        WriteCase{"AppendSectionToCrLfFile", "[A]\r\nx=1\r\n", "B", "y", "2", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
        WriteCase{"AppendSectionAfterKeysOutsideAnySection", "y=0\n", "B", "y", "2", "y=0\n[B]\ny=2\n"},
        WriteCase{"AppendSectionAfterTrailingCr", "x=1\r", "B", "y", "2", "x=1\r\n[B]\ny=2\n"},
        WriteCase{"EmptyValue", "[A]\nx=1\n", "A", "x", "", "[A]\nx=\n"},
        // A byte order mark that was there stays; none is ever added.
        WriteCase{"ReplaceKeepsTheByteOrderMark", "\xEF\xBB\xBF[A]\r\nx=1\r\n", "A", "x", "2",
                  "\xEF\xBB\xBF[A]\r\nx=2\r\n"},
        WriteCase{"AddKeyKeepsTheByteOrderMark", "\xEF\xBB\xBF[A]\nx=1\n", "a", "y", "2",
                  "\xEF\xBB\xBF[A]\nx=1\ny=2\n"},
        WriteCase{"AppendSectionAfterTheByteOrderMarkAlone", "\xEF\xBB\xBF", "A", "x", "1", "\xEF\xBB\xBF[A]\nx=1\n"},
        WriteCase{"AppendSectionToAMarkedFile", "\xEF\xBB\xBF[A]\nx=1", "B", "y", "2",
                  "\xEF\xBB\xBF[A]\nx=1\n[B]\ny=2\n"},
        // Names are compared without their surrounding blanks, as the file's own names are.
        WriteCase{"BlanksAroundTheCallersKeyFindTheLine", "[A]\nx=1\n", "A", " x ", "2", "[A]\n x =2\n"},
        WriteCase{"BlanksAroundTheCallersSectionFindIt", "[A]\nx=1\n", " a\t", "x", "2", "[A]\nx=2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetProfileValue, SavedChoicesReadBackAndHandEditsSurvive) {
  std::string file = "; kept by hand\n[Mine]\nmine = yes\n";
  const char* keys[] = {"FormVersion",         "ComboBox1_ItemIndex", "ComboBox2_ItemIndex",
                        "ComboBox3_ItemIndex", "ComboBox4_ItemIndex", "ComboBox6_ItemIndex"};
  const char* values[] = {"0", "-1", "0", "3", "2", "17"};
  // The second round must find the lines of the first and replace them. If it added instead, the
  // keys would stand twice in the text compared below.
  for (int round = 0; round < 2; ++round) {
    // In the first round, the first call appends the section and the next five add their keys at
    // its end, which is why the file lists them in the order of the array.
    for (int i = 0; i < 6; ++i) file = p05a::SetProfileValue(file, "TPesoforja_Frm", keys[i], values[i]);
  }
  EXPECT_EQ(file,
            "; kept by hand\n[Mine]\nmine = yes\n[TPesoforja_Frm]\nFormVersion=0\nComboBox1_ItemIndex=-1\n"
            "ComboBox2_ItemIndex=0\nComboBox3_ItemIndex=3\nComboBox4_ItemIndex=2\nComboBox6_ItemIndex=17\n");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p05a::FindProfileValue(file, "tpesoforja_frm", keys[i]), values[i]);
  // The hand-written line keeps its blanks around '=' in the file, yet reads as "yes".
  EXPECT_EQ(p05a::FindProfileValue(file, "Mine", "MINE"), "yes");
}

// A text that can't be stored as one line and read back is refused by exception, before a result
// exists.
TEST(SetProfileValue, RefusesTextsThatWouldAddOrBreakLines) {
  const std::string file = "[A]\nx=1\n";
  // Written as it stands, this value would open a section named Evil and add a key to it.
  EXPECT_THROW(p05a::SetProfileValue(file, "A", "x", "1\n[Evil]\nx=2"), std::invalid_argument);
  EXPECT_THROW(p05a::SetProfileValue(file, "A", "x", "1\r"), std::invalid_argument);
  // The reader splits at the first '=', so this would come back as key x with the value "y=1".
  EXPECT_THROW(p05a::SetProfileValue(file, "A", "x=y", "1"), std::invalid_argument);
  // Blanks in front don't hide the bracket: names are trimmed when read, and the line would then
  // look like a header.
  EXPECT_THROW(p05a::SetProfileValue(file, "A", " [x", "1"), std::invalid_argument);
  EXPECT_THROW(p05a::SetProfileValue(file, "A\nB", "x", "1"), std::invalid_argument);
  // The ']' would end the name early, leaving a section A in place of the one asked for.
  EXPECT_THROW(p05a::SetProfileValue(file, "A]B", "x", "1"), std::invalid_argument);
}

TEST(ProfileText, LargeContentIsHandledWhole) {
  // About 10 MB of sections with NUL bytes in them; the wanted section comes last.
  std::string content;
  // The size is checked before each round, so the content ends just above 10 million bytes. The s
  // suffix on the second literal keeps the text behind byte 0, which a reader working on C strings
  // would lose along with the sections after it.
  for (int i = 0; content.size() < 10'000'000; ++i) {
    content += "[S" + std::to_string(i) + "]\nkey=value\0with nul\n\n"s;
  }
  // No final line ending, so the additions below have to supply one.
  content += "[Last]\nkey = found \nother=1";
  EXPECT_EQ(p05a::FindProfileValue(content, "last", "KEY"), "found");

  const std::string replaced = p05a::SetProfileValue(content, "Last", "key", "x");
  // The last 20 bytes are replaced: "key = found " is 12, its line feed 1 and "other=1" 7. What
  // comes before must be identical, and no ending is added to the last line.
  EXPECT_EQ(replaced, content.substr(0, content.size() - 20) + "key=x\nother=1");
  const std::string added = p05a::SetProfileValue(content, "Last", "new", "y");
  // The first line feed closes "other=1"; without it the new key would become part of that value.
  EXPECT_EQ(added, content + "\nnew=y\n");
  const std::string appended = p05a::SetProfileValue(content, "Fresh", "k", "v");
  // The same applies to a new section: its header has to start on a line of its own to be
  // recognised.
  EXPECT_EQ(appended, content + "\n[Fresh]\nk=v\n");
}

}  // namespace

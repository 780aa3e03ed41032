// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The installer's PATH tool: entries found as Windows finds folders, a folder added and taken away
// again leaving the value as it was, byte for byte, and nothing written that was not read whole.
// The registry cases run on a scratch key of their own under HKCU\Software.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "packaging/windows/path_entry.h"

namespace {

using p05a::path_entry::Outcome;
namespace pe = p05a::path_entry;

// Checks the PATH tool at two levels: first its functions on plain list text, then Add and Remove
// on a real registry value. The text tests run tables of lists against expected results. The
// registry tests store a value, call the tool, and read the raw bytes back, so a changed type,
// terminator or separator shows up as well as a changed folder. This folder is the entry looked
// for in all of them except the add-and-remove text test, which uses a short name.
const std::wstring kFolder = L"C:\\Program Files\\P05a tools";

TEST(PathEntryText, SameFolderAsWindowsFindsIt) {
  struct Case {
    const wchar_t* entry;
    bool same;
  };
  // Letter case, a trailing slash of either kind and surrounding quotes make no difference. A
  // parent, a subfolder, a longer name or a leading space makes it another folder.
  const Case cases[] = {
      {L"C:\\Program Files\\P05a tools", true},
      {L"c:\\PROGRAM FILES\\p05a TOOLS", true},
      {L"C:\\Program Files\\P05a tools\\", true},
      {L"C:\\Program Files\\P05a tools/", true},
      {L"\"C:\\Program Files\\P05a tools\"", true},
      {L"\"C:\\Program Files\\P05a tools\\\"", true},
      {L"C:\\Program Files\\P05a", false},
      {L"C:\\Program Files\\P05a tools\\bin", false},
      {L"C:\\Program Files\\P05a tools2", false},
      {L" C:\\Program Files\\P05a tools", false},
      {L"", false},
      {L"\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pe::SameFolder(c.entry, kFolder), c.same) << c.entry;
  // Case beyond ASCII, as the file system folds it.
  EXPECT_TRUE(pe::SameFolder(L"C:\\Balança\\ÁREA", L"c:\\BALANÇA\\área"));
}

TEST(PathEntryText, ContainsAnEntryAsWrittenOrExpanded) {
  // The third row matches only after expansion through the process environment, so the variable
  // must exist before the loop. The variable in the fourth row is left undefined, and its entry
  // must not match.
  ASSERT_TRUE(SetEnvironmentVariableW(L"P05A_PATH_TEST_ROOT", L"C:\\Program Files"));
  struct Case {
    const wchar_t* list;
    bool contains;
  };
  const Case cases[] = {
      {L"C:\\a;C:\\Program Files\\P05a tools;C:\\b", true},
      {L"C:\\a;c:\\program files\\p05a tools\\", true},
      {L"%P05A_PATH_TEST_ROOT%\\P05a tools;C:\\b", true},
      {L"C:\\a;%P05A_PATH_TEST_UNSET%\\P05a tools", false},
      {L"C:\\a;C:\\Program Files\\P05a tools2;;", false},
      {L"C:\\Program Files", false},
      {L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pe::Contains(c.list, kFolder), c.contains) << c.list;
  // A null value deletes the variable, so later tests in this process do not see it.
  SetEnvironmentVariableW(L"P05A_PATH_TEST_ROOT", nullptr);
}

TEST(PathEntryText, AddedThenRemovedGivesTheListBack) {
  struct Case {
    const wchar_t* list;
    const wchar_t* added;
  };
  // An empty list gets the entry without a separator. A list that ends in a separator still gets
  // another: "a;" becomes "a;;F", and taking away "F" with one separator gives "a;" back. Reusing
  // the old separator would lose it on removal.
  const Case cases[] = {
      {L"", L"F"},
      {L"a", L"a;F"},
      {L"a;b", L"a;b;F"},
      {L"a;", L"a;;F"},
      {L";", L";;F"},
      {L"a;;b", L"a;;b;F"},
      {L"%SystemRoot%\\x;\"C:\\q r\"", L"%SystemRoot%\\x;\"C:\\q r\";F"},
  };
  for (const Case& c : cases) {
    const std::wstring added = pe::WithEntry(c.list, L"F");
    EXPECT_EQ(added, c.added) << c.list;
    EXPECT_EQ(pe::WithoutEntry(added, L"F"), std::wstring(c.list)) << c.list;
  }
}

TEST(PathEntryText, RemovesOnlyTheLastEntryNamingTheFolder) {
  struct Case {
    const wchar_t* list;
    // Nothing to remove is nullopt, while a list whose only entry was removed is an empty string;
    // the first row and the last differ in just this.
    std::optional<std::wstring> rest;
  };
  // Where the folder stands both first and last, the last one goes, because adding appends at the
  // end and the earlier entry was there before.
  const Case cases[] = {
      {L"C:\\Program Files\\P05a tools", L""},
      {L"C:\\Program Files\\P05a tools;a", L"a"},
      {L"a;C:\\Program Files\\P05a tools;b", L"a;b"},
      {L"a;c:\\program files\\p05a tools\\;b", L"a;b"},
      {L"a;\"C:\\Program Files\\P05a tools\";b", L"a;b"},
      {L"C:\\Program Files\\P05a tools;a;C:\\Program Files\\P05a tools", L"C:\\Program Files\\P05a tools;a"},
      {L"a;C:\\Program Files\\P05a tools;", L"a;"},
      // Expanded forms are the user's own entries: never taken away.
      {L"a;%ProgramFiles%\\P05a tools", std::nullopt},
      {L"a;C:\\Program Files\\P05a tools2;b", std::nullopt},
      {L"a;b", std::nullopt},
      {L"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pe::WithoutEntry(c.list, kFolder), c.rest) << c.list;
}

// The value's bytes as stored, with its type.
struct Value {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
  // Compares the type too, so the same text as REG_SZ and as REG_EXPAND_SZ is not equal.
  bool operator==(const Value&) const = default;
};

// Adds no terminating zero: the caller puts into the text whatever zeros the stored value should
// have. This lets a test store two zeros, or none.
Value Text(DWORD type, const std::wstring& text) {
  Value value{type, std::vector<BYTE>(text.size() * sizeof(wchar_t))};
  if (!text.empty()) std::memcpy(value.bytes.data(), text.data(), value.bytes.size());
  return value;
}

// As reg.exe and the Environment dialog store text: one terminating zero.
Value Terminated(DWORD type, const std::wstring& text) { return Text(type, text + std::wstring(1, L'\0')); }

// GoogleTest finds this by its name and prints a failed comparison as type and size, not as
// thousands of bytes.
void PrintTo(const Value& value, std::ostream* out) {
  *out << "type " << value.type << ", " << value.bytes.size() << " bytes";
}

// Appends whole entries until the length is reached, so the result may run past at_least by part
// of an entry, but is never shorter.
std::wstring ManyFolders(std::size_t at_least) {
  std::wstring list = L"%SystemRoot%\\system32";
  for (int i = 0; list.size() < at_least; ++i) list += L";C:\\Tools\\Folder number " + std::to_wstring(i) + L"\\bin";
  return list;
}

class PathEntryRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time off each other's key.
    name_ = L"Software\\P05a tools test\\path_entry " + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, and key_ is then still null.
    if (key_) RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
    // RegDeleteKeyW refuses a key that has subkeys, so the shared parent stays while another
    // process still has its own key below it.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\P05a tools test");
  }

  void Store(const Value& value) {
    ASSERT_EQ(RegSetValueExW(key_, L"Path", 0, value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size())),
              ERROR_SUCCESS);
  }
  std::optional<Value> Stored() {
    Value value;
    DWORD size = 0;
    // The first query has no buffer and only gives type and size. A value that is missing gives
    // nullopt, which differs from one present with no bytes.
    if (RegQueryValueExW(key_, L"Path", nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    value.bytes.resize(size);
    EXPECT_EQ(RegQueryValueExW(key_, L"Path", nullptr, &value.type, value.bytes.data(), &size), ERROR_SUCCESS);
    return value;
  }

  std::wstring name_;
  HKEY key_ = nullptr;
};

TEST_F(PathEntryRegistry, AddsToAValueOfAnyLengthAndRemovesItByteForByte) {
  struct Case {
    const char* what;
    Value before;
    Value added;
  };
  const std::wstring longer = ManyFolders(5000);
  // No case without a terminating zero: Wine's registry reads one into such a value.
  const Case cases[] = {
      {"long REG_EXPAND_SZ", Terminated(REG_EXPAND_SZ, longer), Terminated(REG_EXPAND_SZ, longer + L';' + kFolder)},
      {"REG_SZ", Terminated(REG_SZ, L"C:\\a;C:\\b"), Terminated(REG_SZ, L"C:\\a;C:\\b;" + kFolder)},
      {"trailing separator", Terminated(REG_EXPAND_SZ, L"C:\\a;"), Terminated(REG_EXPAND_SZ, L"C:\\a;;" + kFolder)},
      {"empty value", Terminated(REG_EXPAND_SZ, L""), Terminated(REG_EXPAND_SZ, kFolder)},
      {"two zeros", Text(REG_SZ, std::wstring(L"C:\\a\0\0", 6)),
       Text(REG_SZ, L"C:\\a;" + kFolder + std::wstring(2, L'\0'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store(c.before);
    EXPECT_EQ(pe::Add(key_, L"Path", kFolder).outcome, Outcome::Added);
    // The folder goes in front of the terminating zeros and the type stays: in the last row both
    // zeros end up behind the new entry.
    EXPECT_EQ(Stored(), c.added);
    // Installed once: a second run finds it and writes nothing.
    EXPECT_EQ(pe::Add(key_, L"Path", kFolder).outcome, Outcome::Nothing);
    EXPECT_EQ(Stored(), c.added);
    // With false, a value left without entries is kept: the "empty value" row gets its single
    // terminating zero back. With true it would be deleted, as the next test shows.
    EXPECT_EQ(pe::Remove(key_, L"Path", kFolder, false).outcome, Outcome::Removed);
    EXPECT_EQ(Stored(), c.before);
    EXPECT_EQ(pe::Remove(key_, L"Path", kFolder, false).outcome, Outcome::Nothing);
    EXPECT_EQ(Stored(), c.before);
  }
}

TEST_F(PathEntryRegistry, CreatesAMissingValueAndDeletesItAgain) {
  EXPECT_EQ(pe::Add(key_, L"Path", kFolder).outcome, Outcome::Created);
  EXPECT_EQ(Stored(), Terminated(REG_EXPAND_SZ, kFolder));
  EXPECT_EQ(pe::Remove(key_, L"Path", kFolder, true).outcome, Outcome::Deleted);
  EXPECT_EQ(Stored(), std::nullopt);

  // Folders the user added meanwhile keep the value.
  ASSERT_EQ(pe::Add(key_, L"Path", kFolder).outcome, Outcome::Created);
  // Overwrites the value as a user's edit would, after the tool created it.
  Store(Terminated(REG_EXPAND_SZ, kFolder + L";C:\\mine"));
  EXPECT_EQ(pe::Remove(key_, L"Path", kFolder, true).outcome, Outcome::Removed);
  EXPECT_EQ(Stored(), Terminated(REG_EXPAND_SZ, L"C:\\mine"));

  // Even with true, a value that does not hold the folder is left alone.
  EXPECT_EQ(pe::Remove(key_, L"Path", kFolder, true).outcome, Outcome::Nothing);
  EXPECT_EQ(Stored(), Terminated(REG_EXPAND_SZ, L"C:\\mine"));
}

TEST_F(PathEntryRegistry, WritesNothingItCouldNotReadAsText) {
  const DWORD number = 7;
  Value dword{REG_DWORD, std::vector<BYTE>(sizeof number)};
  std::memcpy(dword.bytes.data(), &number, sizeof number);
  Value odd = Terminated(REG_SZ, L"C:\\a");
  // The type is right, but five characters of two bytes and this one make 11 bytes, which is no
  // whole number of characters.
  odd.bytes.push_back(0x41);
  // The length is given because the text has zeros inside; without it the string would end at the
  // first one.
  const std::wstring multi(L"C:\\a\0C:\\b\0\0", 11);
  const Value cases[] = {dword, Text(REG_MULTI_SZ, multi), Text(REG_BINARY, L"C:\\a"), odd};
  for (const Value& value : cases) {
    SCOPED_TRACE(value.type);
    Store(value);
    const pe::Result added = pe::Add(key_, L"Path", kFolder);
    EXPECT_EQ(added.outcome, Outcome::Failed);
    EXPECT_NE(added.detail.find(L"nothing changed"), std::wstring::npos);
    EXPECT_EQ(Stored(), value);
    EXPECT_EQ(pe::Remove(key_, L"Path", kFolder, true).outcome, Outcome::Failed);
    EXPECT_EQ(Stored(), value);
  }
}

TEST_F(PathEntryRegistry, LeavesAValueTooLongForTheEnvironmentAsItWas) {
  // The list alone has at least the limit less the folder's 27 characters, so one separator and
  // the folder bring it to at least one past the limit.
  const std::wstring list = ManyFolders(pe::kMaxValueLength - kFolder.size());
  ASSERT_GT(list.size() + 1 + kFolder.size(), pe::kMaxValueLength);
  const Value before = Terminated(REG_EXPAND_SZ, list);
  Store(before);
  EXPECT_EQ(pe::Add(key_, L"Path", kFolder).outcome, Outcome::Failed);
  EXPECT_EQ(Stored(), before);
  // The same length with the folder at its end is read whole and found.
  const Value present = Terminated(REG_EXPAND_SZ, list + L';' + kFolder);
  // The limit stops only an addition: a longer value that already holds the folder is still found,
  // and the folder can be removed.
  Store(present);
  EXPECT_EQ(pe::Add(key_, L"Path", kFolder).outcome, Outcome::Nothing);
  EXPECT_EQ(pe::Remove(key_, L"Path", kFolder, false).outcome, Outcome::Removed);
  EXPECT_EQ(Stored(), before);
}

TEST_F(PathEntryRegistry, LeavesAFolderTheUserHadAlready) {
  // Fixes what the second list expands to, so that it names kFolder whatever the environment held.
  ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramFiles", L"C:\\Program Files"));
  const std::wstring lists[] = {L"C:\\a;c:\\program files\\p05a tools\\", L"%ProgramFiles%\\P05a tools;C:\\a"};
  for (const std::wstring& list : lists) {
    // The difference is the row's index; it works because list is a reference into the array, not
    // a copy.
    SCOPED_TRACE(&list - lists);
    const Value before = Terminated(REG_EXPAND_SZ, list);
    Store(before);
    EXPECT_EQ(pe::Add(key_, L"Path", kFolder).outcome, Outcome::Nothing);
    EXPECT_EQ(Stored(), before);
  }
}

}  // namespace

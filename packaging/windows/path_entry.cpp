// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "packaging/windows/path_entry.h"

#include <cstring>
#include <vector>

namespace p05a::path_entry {

namespace {

// Quotes come off before trailing slashes, so `"C:\Tools\"` becomes C:\Tools. The result is a view
// into the caller's text and may be empty, for example for `""` or a lone backslash.
std::wstring_view Bare(std::wstring_view entry) {
  if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') entry = entry.substr(1, entry.size() - 2);
  while (!entry.empty() && (entry.back() == L'\\' || entry.back() == L'/')) entry.remove_suffix(1);
  return entry;
}

// Grows the buffer until the expansion fits. For %D% with D set to C:\Tools the first buffer has 4
// characters, the call asks for 9, and the second pass returns the 8 without the terminator. When
// the call fails the entry comes back as written, so a comparison still has something to work on.
std::wstring Expanded(std::wstring_view entry) {
  if (entry.find(L'%') == std::wstring_view::npos) return std::wstring(entry);
  const std::wstring source(entry);
  std::wstring expanded(source.size() + 1, L'\0');
  // The size asked for includes the terminating zero; a variable may grow between two calls.
  for (;;) {
    const DWORD needed =
        ExpandEnvironmentStringsW(source.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
    if (needed == 0) return source;
    if (needed <= expanded.size()) {
      expanded.resize(needed - 1);
      return expanded;
    }
    expanded.assign(needed, L'\0');
  }
}

// Half-open range of character offsets into the list, separators excluded; begin equals end for an
// empty entry.
struct Span {
  std::size_t begin;
  std::size_t end;
};

// Empty entries are kept, because WithoutEntry needs exact offsets to cut from: "a;;b" gives
// {0,1}, {2,2}, {3,4}. The result is never empty: an empty list gives the one span {0,0}, and a
// trailing ';' gives an empty last entry.
std::vector<Span> Entries(std::wstring_view list) {
  std::vector<Span> entries;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = list.find(L';', begin);
    entries.push_back({begin, end == std::wstring_view::npos ? list.size() : end});
    if (end == std::wstring_view::npos) return entries;
    begin = end + 1;
  }
}

// The value as stored: its text up to the first zero, and what follows (normally one zero) kept
// as it was so that a value written back differs only where the folder was.
struct Stored {
  DWORD type = REG_EXPAND_SZ;
  std::wstring text;
  std::wstring tail;
};

enum class Read { Ok, Absent, Failed };

std::wstring ErrorDetail(const wchar_t* what, LSTATUS status) {
  return std::wstring(what) + L" the user's Path (error " + std::to_wstring(status) + L"): nothing changed";
}

// Fills stored only on Ok and detail only on Failed. On Absent, stored keeps its defaults, which
// is how Add gets the type of a value it creates.
Read ReadValue(HKEY key, const wchar_t* name, Stored& stored, std::wstring& detail) {
  DWORD type = 0;
  DWORD size = 0;
  LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return Read::Absent;
  std::vector<BYTE> data;
  bool whole = false;
  // Another program can make the value longer between the size and the read: ask again.
  for (int tries = 0; !whole && tries < 8 && (status == ERROR_SUCCESS || status == ERROR_MORE_DATA); ++tries) {
    data.resize(size);
    status = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    // The size test matters when the buffer is empty: a null data pointer turns the call into a
    // size query that succeeds without copying anything. A size above the buffer's then means that
    // the value has grown, and another try follows.
    whole = status == ERROR_SUCCESS && size <= data.size();
  }
  if (!whole) {
    // Tries can run out while the last status is still success; the log then gets ERROR_MORE_DATA
    // instead of an error 0.
    detail = ErrorDetail(L"cannot read", status == ERROR_SUCCESS ? ERROR_MORE_DATA : status);
    return Read::Failed;
  }
  // The value may also have become shorter since its size was asked, so the buffer is cut to the
  // bytes really read.
  data.resize(size);
  // An odd byte count cannot be split into whole UTF-16 units, so such a value is refused rather
  // than rounded down and written back changed.
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || data.size() % sizeof(wchar_t) != 0) {
    detail = L"the user's Path is not text (registry type " + std::to_wstring(type) + L", " +
             std::to_wstring(data.size()) + L" bytes): nothing changed";
    return Read::Failed;
  }
  std::wstring all(data.size() / sizeof(wchar_t), L'\0');
  if (!data.empty()) std::memcpy(all.data(), data.data(), data.size());
  const std::size_t zero = all.find(L'\0');
  stored.type = type;
  // A stored "C:\A" plus one zero splits into the text "C:\A" and a tail of one zero. Entries are
  // added to or cut from the text alone, so they never land behind the terminator.
  stored.text = all.substr(0, zero);
  stored.tail = zero == std::wstring::npos ? std::wstring() : all.substr(zero);
  return Read::Ok;
}

// The length passed is in bytes and covers the tail, which is where the terminating zero comes
// from; nothing else adds one here.
LSTATUS WriteValue(HKEY key, const wchar_t* name, const Stored& stored) {
  const std::wstring all = stored.text + stored.tail;
  return RegSetValueExW(key, name, 0, stored.type, reinterpret_cast<const BYTE*>(all.data()),
                        static_cast<DWORD>(all.size() * sizeof(wchar_t)));
}

}  // namespace

bool SameFolder(std::wstring_view a, std::wstring_view b) {
  a = Bare(a);
  b = Bare(b);
  // An empty entry names no folder.
  if (a.empty() || b.empty()) return false;
  // Lengths are passed explicitly because the views are slices of a longer list and do not end in
  // a zero.
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool Contains(std::wstring_view list, std::wstring_view folder) {
  for (const Span& span : Entries(list)) {
    const std::wstring_view entry = list.substr(span.begin, span.end - span.begin);
    // The cheap comparison as written comes first; expansion runs only when it finds no match.
    if (SameFolder(entry, folder) || SameFolder(Expanded(entry), folder)) return true;
  }
  return false;
}

std::wstring WithEntry(std::wstring_view list, std::wstring_view folder) {
  if (list.empty()) return std::wstring(folder);
  std::wstring joined(list);
  joined += L';';
  joined += folder;
  return joined;
}

std::optional<std::wstring> WithoutEntry(std::wstring_view list, std::wstring_view folder) {
  const std::vector<Span> entries = Entries(list);
  // Searches from the end because Add appends: when the folder is listed twice, the later entry
  // goes and the earlier one stays. Unlike Contains it does not expand variables, so an entry such
  // as %D% that merely leads to the folder is left alone.
  for (std::size_t i = entries.size(); i-- > 0;) {
    const Span span = entries[i];
    if (!SameFolder(list.substr(span.begin, span.end - span.begin), folder)) continue;
    std::wstring rest(list);
    // The separator before it, as WithEntry added one; the first entry takes the one after it.
    if (i > 0) {
      // Taking B out of "A;B;C": the span is {2,3}, two characters go from offset 1, and "A;C" is
      // left.
      rest.erase(span.begin - 1, span.end - span.begin + 1);
    } else {
      // Taking A out of "A;B" erases two characters and leaves "B"; a sole entry leaves an empty
      // text.
      rest.erase(0, entries.size() > 1 ? span.end + 1 : span.end);
    }
    return rest;
  }
  return std::nullopt;
}

Result Add(HKEY key, const wchar_t* value, std::wstring_view folder) {
  Stored stored;
  std::wstring detail;
  const Read read = ReadValue(key, value, stored, detail);
  if (read == Read::Failed) return {Outcome::Failed, detail};
  const std::wstring shown(folder);
  if (read == Read::Ok && Contains(stored.text, folder)) {
    return {Outcome::Nothing, shown + L" is on the user's Path already: nothing changed"};
  }
  // A new value has no stored tail to carry over, so it gets its one terminating zero here.
  if (read == Read::Absent) stored.tail.assign(1, L'\0');
  stored.text = WithEntry(stored.text, folder);
  // Checked before the write, so a refusal leaves the stored value as it was. The limit counts the
  // text without its tail.
  if (stored.text.size() > kMaxValueLength) {
    return {Outcome::Failed, L"the user's Path would be longer than " + std::to_wstring(kMaxValueLength) +
                                 L" characters: nothing changed"};
  }
  if (const LSTATUS status = WriteValue(key, value, stored); status != ERROR_SUCCESS) {
    return {Outcome::Failed, ErrorDetail(L"cannot write", status)};
  }
  if (read == Read::Absent) return {Outcome::Created, L"created the user's Path with " + shown};
  return {Outcome::Added, L"added " + shown + L" to the user's Path"};
}

Result Remove(HKEY key, const wchar_t* value, std::wstring_view folder, bool was_absent) {
  Stored stored;
  std::wstring detail;
  const Read read = ReadValue(key, value, stored, detail);
  if (read == Read::Failed) return {Outcome::Failed, detail};
  const std::wstring shown(folder);
  // No result means that nothing matched, while an empty string means that the folder was the sole
  // entry; the two lead to different outcomes below.
  const std::optional<std::wstring> rest = read == Read::Ok ? WithoutEntry(stored.text, folder) : std::nullopt;
  if (!rest) return {Outcome::Nothing, shown + L" is not on the user's Path: nothing changed"};
  // Both conditions are needed: folders added since the install keep the value alive, and a value
  // that existed before is written back empty rather than deleted.
  if (rest->empty() && was_absent) {
    if (const LSTATUS status = RegDeleteValueW(key, value); status != ERROR_SUCCESS) {
      return {Outcome::Failed, ErrorDetail(L"cannot delete", status)};
    }
    return {Outcome::Deleted, L"deleted the user's Path, which held only " + shown};
  }
  stored.text = *rest;
  if (const LSTATUS status = WriteValue(key, value, stored); status != ERROR_SUCCESS) {
    return {Outcome::Failed, ErrorDetail(L"cannot write", status)};
  }
  return {Outcome::Removed, L"took " + shown + L" out of the user's Path"};
}

}  // namespace p05a::path_entry

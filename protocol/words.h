// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The protocol's words, spelled here and nowhere else: what a host writes to ask for a weight,
// the bytes around a weight field and its length, and the three fields a scale sends in place of
// a weight, with the words a reader shows for them.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace p05a {

// A host asks with the three letters (upper case only) or with the single control byte.
inline constexpr std::string_view kRequestText = "ENQ";
inline constexpr char kRequestByte = '\x05';

// A scale sends a weight as kStx, a field of kFieldLength characters, kEtx.
inline constexpr char kStx = '\x02';
inline constexpr char kEtx = '\x03';
inline constexpr std::size_t kFieldLength = 5;

enum class WeightState { Unstable, Negative, AboveRange };

struct StateField {
  WeightState state;
  std::string_view field;
  // What help and error texts call it.
  std::string_view meaning;
  // Windows-1252 bytes, as received texts are: E1h is the a with acute accent.
  std::string_view words;
};

inline constexpr std::array<StateField, 3> kStateFields{{
    {WeightState::Unstable, "IIIII", "unstable", "Peso inst\xE1vel"},
    {WeightState::Negative, "NNNNN", "negative", "Peso negativo"},
    {WeightState::AboveRange, "SSSSS", "above range", "Peso acima"},
}};

constexpr std::string_view FieldOf(WeightState state) { return kStateFields[static_cast<int>(state)].field; }

// The state a field stands for, if it is one of the three.
constexpr std::optional<WeightState> StateOf(std::string_view field) {
  for (const StateField& entry : kStateFields)
    if (entry.field == field) return entry.state;
  return std::nullopt;
}

// A weight as a scale sends it: kFieldLength digits, or one of the three states.
constexpr bool IsWeightField(std::string_view field) {
  if (StateOf(field)) return true;
  if (field.size() != kFieldLength) return false;
  for (const char c : field)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace p05a

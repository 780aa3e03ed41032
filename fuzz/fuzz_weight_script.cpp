// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The script parser, the line parser and the weight check over arbitrary text. Input layout: the
// whole input is the script file, and each of its lines is also a standard-input line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "cli/weight_script.h"
#include "fuzz/fuzz_check.h"
#include "protocol/weight_frame.h"
#include "protocol/words.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reference for an accepted weight: 1 to 5 digits or a state, written from the documented rule
// with its own words rather than protocol/words.h's.
bool ReferenceWeight(std::string_view text) {
  if (text == "IIIII" || text == "NNNNN" || text == "SSSSS") return true;
  return !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), IsDigit);
}

// Whatever the check accepts makes a seven-byte frame whose field is the weight, zero-filled.
void CheckWeight(std::string_view weight) {
  FUZZ_CHECK(ReferenceWeight(weight));
  FUZZ_CHECK(!p05a::WeightError(weight).has_value());
  const std::string frame = p05a::BuildWeightFrame(std::string(weight));
  FUZZ_CHECK(frame.size() == 7);
  FUZZ_CHECK(frame.substr(1, 5) == std::string(5 - weight.size(), '0') + std::string(weight));
}

std::size_t CountLines(std::string_view text) {
  if (text.empty()) return 0;
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + (text.back() == '\n' ? 0 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  FUZZ_CHECK(p05a::WeightError(text).has_value() != ReferenceWeight(text));

  const auto script = p05a::ParseWeightScript(text);
  if (const auto* steps = std::get_if<p05a::WeightScript>(&script)) {
    FUZZ_CHECK(!steps->empty() && steps->size() <= CountLines(text));
    for (const p05a::ScriptStep& step : *steps) {
      FUZZ_CHECK(step.holdMs >= 0);
      if (step.kind == p05a::StepKind::Weight) CheckWeight(step.text);
      if (step.kind == p05a::StepKind::Raw) FUZZ_CHECK(!step.text.empty() && step.text.size() <= 1024);
      if (step.kind == p05a::StepKind::Silent || step.kind == p05a::StepKind::Hangup) FUZZ_CHECK(step.text.empty());
      // What a place or flash leads to is a weight; a flash is a stable one.
      if (step.kind == p05a::StepKind::Place || step.kind == p05a::StepKind::Flash) CheckWeight(step.text);
      if (step.kind == p05a::StepKind::Flash) FUZZ_CHECK(!p05a::StateOf(step.text));
      if (step.kind == p05a::StepKind::Wobble) FUZZ_CHECK(step.amount <= 99'999);
      if (step.kind == p05a::StepKind::Stale) FUZZ_CHECK(step.amount <= 1'000'000);
    }
    // A script that can be played anywhere is also one that can be played on a serial device
    // unless it hangs up.
    const bool hangsUp = std::any_of(steps->begin(), steps->end(),
                                     [](const p05a::ScriptStep& step) { return step.kind == p05a::StepKind::Hangup; });
    FUZZ_CHECK(std::holds_alternative<p05a::WeightScript>(p05a::ParseWeightScript(text, false)) == !hangsUp);
  } else {
    const auto& error = std::get<p05a::ScriptError>(script);
    FUZZ_CHECK(error.line <= CountLines(text) && !error.message.empty());
    // The message names the bytes it quotes visibly: no control byte reaches a terminal.
    FUZZ_CHECK(std::none_of(error.message.begin(), error.message.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }));
    // However long the line, the message quotes a short excerpt of it.
    FUZZ_CHECK(error.message.size() <= 400);
  }

  std::size_t lineNumber = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto parsed = p05a::ParseWeightLine(line, ++lineNumber);
    if (const auto* step = std::get_if<p05a::ScriptStep>(&parsed); step && step->kind == p05a::StepKind::Weight)
      CheckWeight(step->text);
    if (const auto* error = std::get_if<p05a::ScriptError>(&parsed)) FUZZ_CHECK(error->line == lineNumber);
  }
  return 0;
}

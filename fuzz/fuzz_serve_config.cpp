// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a serve's configuration reader over any file content. Input layout: the whole input is the
// file's text.
//
// Checked: scales or an error, never both; an error is "fuzz.ini:LINE: ..." with a line of the
// text and no control byte; every scale has a valid, distinct ID (case ignored), a port, values
// within their bounds, and never a silence shorter than three polls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ascii.h"
#include "fuzz/fuzz_check.h"
#include "serve/serve_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const p05a::ServeConfig config = p05a::ReadServeConfig("fuzz.ini", text);
  FUZZ_CHECK(config.error.empty() != config.scales.empty());
  if (!config.error.empty()) {
    const std::string_view prefix = "fuzz.ini:";
    FUZZ_CHECK(config.error.starts_with(prefix));
    std::size_t line = 0;
    std::size_t at = prefix.size();
    while (at < config.error.size() && config.error[at] >= '0' && config.error[at] <= '9')
      line = line * 10 + static_cast<std::size_t>(config.error[at++] - '0');
    FUZZ_CHECK(config.error.compare(at, 2, ": ") == 0);
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n';
    FUZZ_CHECK(line <= lines + 1);
    for (const char c : config.error) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    return 0;
  }
  FUZZ_CHECK(config.scales.size() <= p05a::kMaxScales);
  for (std::size_t i = 0; i < config.scales.size(); ++i) {
    const p05a::ScaleConfig& scale = config.scales[i];
    FUZZ_CHECK(!p05a::ScaleIdError(scale.id));
    for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(!p05a::SameIgnoringCase(config.scales[j].id, scale.id));
    FUZZ_CHECK(scale.port.comNumber > 0 || !scale.port.device.empty());
    FUZZ_CHECK(scale.requestEveryMs >= 1 && scale.silentAfterMs >= 1 && scale.stable >= 1 && scale.band >= 0);
    if (scale.request)
      FUZZ_CHECK(p05a::SilentAfterOf(scale) >=
                 std::min<std::int64_t>(std::int64_t{scale.requestEveryMs} * 3, 86'400'000));
  }
  return 0;
}

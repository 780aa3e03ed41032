// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/console.h"

#include <cstdio>

namespace p05a {
namespace {

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void WriteOutput(std::string_view text) { Write(stdout, text); }
void WriteError(std::string_view text) { Write(stderr, text); }

}  // namespace p05a

// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Recognises a host's weight requests in the bytes a scale receives: the three letters "ENQ" (as
// Pesolente writes them, upper case only) or the single control byte 05h. A request may be split
// over any number of reads; every other byte is ignored, and a 05h in the middle of "ENQ" counts
// as a request of its own and drops the partial letters. No Qt here.
#include <cstddef>
#include <string_view>

namespace p05a {

class RequestRecogniser {
 public:
  // How many requests these bytes complete.
  std::size_t Feed(std::string_view bytes);

 private:
  std::size_t matched_ = 0;  // letters of "ENQ" seen so far
};

}  // namespace p05a

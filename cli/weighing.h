// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// What a weighing scale makes of its weight frame by frame: a stable reading that wobbles in its
// last place, and an old frame from its buffer sent in place of the new one. The random choices
// come from a seeded Mersenne Twister, whose output the C++ standard fixes, and are drawn from its
// raw numbers here (the standard's distributions differ between libraries), so a seed gives the
// same frames on every system. No Qt here.
#include <cstdint>
#include <random>
#include <string>

#include "cli/weight_script.h"

namespace p05a {

class Weighing {
 public:
  // The frame to send now for weight (digits or a state field), kept as sent.
  std::string Frame(const std::string& weight);
  // Each stable reading from now on is off by up to count in its last place, at random.
  void Wobble(std::uint32_t count) { wobble_ = count; }
  // The next count frames repeat the newest one sent that differs from the frame of the moment.
  void Stale(std::uint32_t count) { stale_ = count; }
  void Seed(std::uint32_t seed) { engine_.seed(seed); }

 private:
  std::string Fresh(const std::string& weight);

  std::mt19937 engine_{kDefaultSeed};
  std::uint32_t wobble_ = 0;
  std::uint32_t stale_ = 0;
  std::string newest_;  // the last frame sent that came from the weight
  std::string older_;   // the last one sent before it that differed from it
};

}  // namespace p05a

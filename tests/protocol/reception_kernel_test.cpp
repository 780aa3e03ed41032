// The kernels behind StripControlChars and ReceiveChunk: every kernel this CPU runs gives the
// bytes a plain loop gives, at the SIMD widths' borders and on pseudo-random chunks, and never
// reads or writes outside the spans it is given (the sanitizer build watches exact-size heap
// copies). Each test case runs in its own process, so choosing a kernel never leaks into others.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "protocol/reception.h"
#include "protocol/reception_detail.h"

namespace p05a::detail {
// Test names and failure messages name the kernel instead of dumping its bytes.
void PrintTo(StripKernel kernel, std::ostream* os);
}  // namespace p05a::detail

namespace {

using p05a::detail::StripKernel;

bool IsRemoved(char c) { return c == '\0' || c == '\x02' || c == '\x03' || c == '\n' || c == '\r'; }

// Written out on its own rather than shared with the code under test.
std::string Reference(const std::string& chunk) {
  std::string kept;
  for (char c : chunk) {
    if (!IsRemoved(c)) kept.push_back(c);
  }
  return kept;
}

const char* Name(StripKernel kernel) {
  switch (kernel) {
    case StripKernel::Scalar:
      return "Scalar";
    case StripKernel::Ssse3:
      return "Ssse3";
    case StripKernel::Avx512Vbmi2:
      return "Avx512Vbmi2";
  }
  return "?";
}

// Runs one kernel on an exact-size heap copy of chunk into an exact-size heap destination, so
// that any byte read or written past either end is an AddressSanitizer error.
std::string RunKernel(StripKernel kernel, const std::string& chunk) {
  const std::size_t size = chunk.size();
  const std::unique_ptr<char[]> src(new char[size == 0 ? 1 : size]);
  const std::unique_ptr<char[]> dst(new char[size == 0 ? 1 : size]);
  for (std::size_t i = 0; i < size; ++i) src[i] = chunk[i];
  const std::size_t kept = p05a::detail::StripWith(kernel, size == 0 ? nullptr : src.get(), size, dst.get());
  EXPECT_LE(kept, size);
  return std::string(dst.get(), kept <= size ? kept : size);
}

// Same, with the buffers placed inside bigger ones whose margins must come out untouched.
std::string RunKernelWithMargins(StripKernel kernel, const std::string& chunk, std::size_t offset) {
  constexpr std::size_t kMargin = 80;
  constexpr char kFill = '\x5A';
  const std::size_t size = chunk.size();
  std::vector<char> src(offset + size + kMargin, '\x02');
  std::vector<char> dst(offset + size + kMargin, kFill);
  for (std::size_t i = 0; i < size; ++i) src[offset + i] = chunk[i];
  const std::size_t kept = p05a::detail::StripWith(kernel, src.data() + offset, size, dst.data() + offset);
  for (std::size_t i = 0; i < offset; ++i) EXPECT_EQ(dst[i], kFill) << "wrote before dst at " << i;
  for (std::size_t i = offset + size; i < dst.size(); ++i) EXPECT_EQ(dst[i], kFill) << "wrote past dst at " << i;
  return std::string(dst.data() + offset, kept <= size ? kept : size);
}

std::vector<StripKernel> AvailableKernels() {
  std::vector<StripKernel> kernels;
  for (StripKernel k : {StripKernel::Scalar, StripKernel::Ssse3, StripKernel::Avx512Vbmi2}) {
    if (p05a::detail::StripKernelAvailable(k)) kernels.push_back(k);
  }
  return kernels;
}

const std::size_t kLengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 2047, 2048, 2049};

// Positions where a lane, a block or the buffer begins or ends, for chunks of this length.
std::vector<std::size_t> BorderPositions(std::size_t length) {
  std::vector<std::size_t> positions;
  for (std::size_t width : {8u, 16u, 32u, 64u}) {
    for (std::size_t border = 0; border <= length; border += width) {
      if (border > 0) positions.push_back(border - 1);
      if (border < length) positions.push_back(border);
    }
  }
  if (length > 0) positions.push_back(length - 1);
  return positions;
}

class StripKernelTest : public ::testing::TestWithParam<StripKernel> {};

TEST_P(StripKernelTest, RemovedBytesAtLaneBorders) {
  for (std::size_t length : kLengths) {
    SCOPED_TRACE("length " + std::to_string(length));
    // Digits everywhere, a removed byte at every border position (cycling through the five).
    std::string chunk(length, '7');
    const char removed[] = {'\0', '\x02', '\x03', '\n', '\r'};
    std::size_t n = 0;
    for (std::size_t pos : BorderPositions(length)) chunk[pos] = removed[n++ % 5];
    EXPECT_EQ(RunKernel(GetParam(), chunk), Reference(chunk));
    // And the other way round: removed bytes everywhere, kept ones only at the borders.
    std::string inverse(length, '\r');
    for (std::size_t pos : BorderPositions(length)) inverse[pos] = static_cast<char>('A' + pos % 26);
    EXPECT_EQ(RunKernel(GetParam(), inverse), Reference(inverse));
    // All kept, all removed.
    EXPECT_EQ(RunKernel(GetParam(), std::string(length, 'x')), std::string(length, 'x'));
    EXPECT_EQ(RunKernel(GetParam(), std::string(length, '\0')), "");
  }
}

TEST_P(StripKernelTest, EveryByteValueInEveryLanePosition) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE("byte " + std::to_string(b));
    // The byte alone, and the byte at each position of a 130-byte chunk of a neighbouring value
    // (so that the values around the removed ones, 1, 4, 9, 11, 12, 14, 15, 16, 0x80... all show up).
    EXPECT_EQ(RunKernel(GetParam(), std::string(1, c)), Reference(std::string(1, c)));
    const char neighbour = static_cast<char>((b + 1) % 256);
    for (std::size_t pos = 0; pos < 130; ++pos) {
      std::string chunk(130, neighbour);
      chunk[pos] = c;
      ASSERT_EQ(RunKernel(GetParam(), chunk), Reference(chunk)) << "at " << pos;
    }
  }
  // All 256 values in one chunk, in each of four rotations.
  for (int rotation = 0; rotation < 256; rotation += 64) {
    std::string chunk;
    for (int b = 0; b < 256; ++b) chunk.push_back(static_cast<char>((b + rotation) % 256));
    EXPECT_EQ(RunKernel(GetParam(), chunk), Reference(chunk));
  }
}

TEST_P(StripKernelTest, WritesOnlyInsideItsDestination) {
  for (std::size_t length : kLengths) {
    for (std::size_t offset : {0u, 1u, 63u}) {
      std::string chunk(length, 'k');  // nothing removed: the output fills the whole destination
      EXPECT_EQ(RunKernelWithMargins(GetParam(), chunk, offset), chunk);
      std::string mixed;
      for (std::size_t i = 0; i < length; ++i) mixed.push_back(i % 3 == 0 ? '\x03' : static_cast<char>('a' + i % 26));
      EXPECT_EQ(RunKernelWithMargins(GetParam(), mixed, offset), Reference(mixed));
    }
  }
}

TEST_P(StripKernelTest, AgreesWithTheScalarKernelOnPseudoRandomChunks) {
  std::mt19937 random(20240517u);
  const char removed[] = {'\0', '\x02', '\x03', '\n', '\r'};
  for (int round = 0; round < 3000; ++round) {
    const std::size_t length = round % 10 == 0 ? 2048 - round % 7 : random() % 300;
    // Rounds differ in how often removed bytes come: never, sometimes, mostly.
    const unsigned removedPercent = std::vector<unsigned>{0, 5, 30, 50, 95}[round % 5];
    std::string chunk;
    for (std::size_t i = 0; i < length; ++i) {
      chunk.push_back(random() % 100 < removedPercent ? removed[random() % 5] : static_cast<char>(random() % 256));
    }
    const std::string scalar = RunKernel(StripKernel::Scalar, chunk);
    ASSERT_EQ(scalar, Reference(chunk)) << "round " << round;
    ASSERT_EQ(RunKernel(GetParam(), chunk), scalar) << "round " << round;
  }
}

TEST_P(StripKernelTest, ReceiveChunkGivesTheSameFieldsWithThisKernel) {
  // Pseudo-random chunks of a stream through the whole path, with this kernel chosen: the
  // concatenated fields plus the pending text are the stream without its removed bytes.
  const StripKernel before = p05a::detail::SelectStripKernel(GetParam());
  EXPECT_EQ(p05a::detail::ActiveStripKernel(), GetParam());
  std::mt19937 random(7u);
  p05a::ReceptionState state;
  std::string expected;  // the stream so far without its removed bytes
  std::string emitted;
  for (int round = 0; round < 2000; ++round) {
    const std::size_t length = round % 50 == 0 ? p05a::detail::kStackCleaningBytes + random() % 3 : random() % 140;
    std::string chunk;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned r = random() % 10;
      chunk.push_back(r < 4 ? "\x02\x03\r\n"[r] : r == 4 ? '\0' : static_cast<char>('0' + random() % 10));
    }
    expected += Reference(chunk);
    const std::size_t pendingBefore = state.PendingText.size();
    const auto received = p05a::ReceiveChunk(state, chunk);
    if (received) {
      ASSERT_GE(received->field.size(), 5u);
      ASSERT_EQ(received->field.size(), pendingBefore + Reference(chunk).size());
      ASSERT_EQ(received->interpretation(), received->field);
      ASSERT_TRUE(state.PendingText.empty());
      emitted += received->field;
    }
    ASSERT_LT(state.PendingText.size(), 5u);
    ASSERT_EQ(emitted + state.PendingText, expected) << "round " << round;
    ASSERT_EQ(p05a::StripControlChars(chunk), Reference(chunk)) << "round " << round;
  }
  p05a::detail::SelectStripKernel(before);
}

}  // namespace

void p05a::detail::PrintTo(StripKernel kernel, std::ostream* os) { *os << Name(kernel); }

namespace {

INSTANTIATE_TEST_SUITE_P(Available, StripKernelTest, ::testing::ValuesIn(AvailableKernels()),
                         [](const auto& info) { return std::string(Name(info.param)); });

TEST(StripKernelSelection, StartsWithTheFastestAvailableKernel) {
  const StripKernel active = p05a::detail::ActiveStripKernel();
  EXPECT_TRUE(p05a::detail::StripKernelAvailable(active));
  EXPECT_TRUE(p05a::detail::StripKernelAvailable(StripKernel::Scalar));
  if (p05a::detail::StripKernelAvailable(StripKernel::Avx512Vbmi2)) {
    EXPECT_EQ(active, StripKernel::Avx512Vbmi2);
  } else if (p05a::detail::StripKernelAvailable(StripKernel::Ssse3)) {
    EXPECT_EQ(active, StripKernel::Ssse3);
  } else {
    EXPECT_EQ(active, StripKernel::Scalar);
  }
}

TEST(StripKernelSelection, ForcedScalarPathServesTheWholeReceptionPath) {
  const StripKernel fastest = p05a::detail::SelectStripKernel(StripKernel::Scalar);
  EXPECT_EQ(p05a::detail::ActiveStripKernel(), StripKernel::Scalar);

  p05a::ReceptionState state;
  EXPECT_FALSE(p05a::ReceiveChunk(state, "\x02" "00").has_value());
  auto received = p05a::ReceiveChunk(state, "1\r\n23\x03");
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->field, "00123");
  received = p05a::ReceiveChunk(state, "\x02IIIII\x03");
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->interpretation(), "Peso inst\xE1vel");
  std::string chunk;
  for (int i = 0; i < 2048; ++i) chunk.push_back(static_cast<char>(i % 256));
  EXPECT_EQ(p05a::StripControlChars(chunk), Reference(chunk));

  EXPECT_EQ(p05a::detail::SelectStripKernel(fastest), StripKernel::Scalar);
  EXPECT_EQ(p05a::detail::ActiveStripKernel(), fastest);
}

TEST(StripKernelSelection, AnUnavailableKernelIsRefused) {
  const StripKernel active = p05a::detail::ActiveStripKernel();
  for (StripKernel k : {StripKernel::Ssse3, StripKernel::Avx512Vbmi2}) {
    if (p05a::detail::StripKernelAvailable(k)) continue;
    EXPECT_EQ(p05a::detail::SelectStripKernel(k), active);
    EXPECT_EQ(p05a::detail::ActiveStripKernel(), active);
    // And asked for directly, it falls back to the scalar kernel's result.
    EXPECT_EQ(RunKernel(k, "\x02" "12\r\n3"), "123");
  }
}

TEST(ReceiveChunkBuffers, ChunksAroundTheStackBufferSize) {
  // Chunks up to kStackCleaningBytes are cleaned on the stack, beyond on the heap.
  const std::size_t limit = p05a::detail::kStackCleaningBytes;
  for (std::size_t pending : {0u, 1u, 4u}) {
    for (std::size_t length : {limit - 5, limit - 4, limit - 1, limit, limit + 1, 2 * limit + 3}) {
      SCOPED_TRACE("pending " + std::to_string(pending) + ", length " + std::to_string(length));
      p05a::ReceptionState state{std::string(pending, 'p')};
      std::string chunk;
      for (std::size_t i = 0; i < length; ++i) chunk.push_back(i % 7 == 0 ? '\x02' : static_cast<char>('0' + i % 10));
      const auto received = p05a::ReceiveChunk(state, chunk);
      ASSERT_TRUE(received.has_value());
      EXPECT_EQ(received->field, std::string(pending, 'p') + Reference(chunk));
      EXPECT_EQ(received->interpretation(), received->field);
      EXPECT_EQ(state.PendingText, "");
      EXPECT_EQ(p05a::StripControlChars(chunk), Reference(chunk));
    }
    // A huge chunk of removed bytes keeps the pending text waiting.
    p05a::ReceptionState state{std::string(pending, 'p')};
    EXPECT_FALSE(p05a::ReceiveChunk(state, std::string(limit + 100, '\n')).has_value());
    EXPECT_EQ(state.PendingText, std::string(pending, 'p'));
  }
}

TEST(ReceiveChunkBuffers, LongPendingTextSetByTheCallerIsEmittedWhole) {
  // Only the reception path itself keeps pending text under five characters; a caller may start
  // with more, and then the next chunk, even an empty one, emits it all.
  p05a::ReceptionState state{std::string(5000, 'q')};
  auto received = p05a::ReceiveChunk(state, "");
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->field, std::string(5000, 'q'));
  EXPECT_TRUE(state.PendingText.empty());

  state.PendingText = "SSSS";
  received = p05a::ReceiveChunk(state, "\rS\n");
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->interpretation(), "Peso acima");

  state.PendingText = std::string(10, 'z');
  received = p05a::AccumulateWeight(state, "");
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->field, std::string(10, 'z'));
  EXPECT_TRUE(state.PendingText.empty());
}

TEST(AccumulateWeightAliasing, CleanedTextMayBeThePendingTextItself) {
  p05a::ReceptionState state{"ab"};
  EXPECT_FALSE(p05a::AccumulateWeight(state, state.PendingText).has_value());
  EXPECT_EQ(state.PendingText, "abab");
  const auto received = p05a::AccumulateWeight(state, state.PendingText);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->field, "abababab");
  EXPECT_TRUE(state.PendingText.empty());
}

}  // namespace

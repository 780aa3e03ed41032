// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The capture file read back block by block, as a pcapng reader walks it.
#include "cli/pcapng_writer.h"
#include "tests/support/frame_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using p05a::test::Framed;

using namespace std::string_literals;

namespace {

using p05a::Direction;

constexpr std::int64_t kMomentOfNote = 1797446760331123;

std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Options from `at` to the block's trailer: code -> value, checking each is padded to 4 and the
// list ends with opt_endofopt.
std::vector<std::pair<std::uint16_t, std::string>> Options(const std::string& block, std::size_t at) {
  std::vector<std::pair<std::uint16_t, std::string>> options;
  while (true) {
    EXPECT_LE(at + 4, block.size() - 4);
    const std::uint16_t code = U16(block, at);
    const std::uint16_t length = U16(block, at + 2);
    if (code == 0) {
      EXPECT_EQ(length, 0);
      EXPECT_EQ(at + 4, block.size() - 4) << "bytes after opt_endofopt";
      return options;
    }
    options.emplace_back(code, block.substr(at + 4, length));
    at += 4 + (length + 3u) / 4 * 4;
  }
}

class PcapngWriterTest : public ::testing::Test {
 protected:
  std::vector<std::string> blocks_;
  p05a::PcapngWriter writer_{[this](std::string block) { blocks_.push_back(std::move(block)); }};
};

// Every block whole: its own length at both ends, a multiple of 4.
TEST_F(PcapngWriterTest, BlocksAreWholeAndFramedByTheirLength) {
  writer_.Begin();
  writer_.Write({Direction::ToScale, 1, "ENQ"});
  writer_.Write({Direction::FromScale, 2, Framed("00123")});
  writer_.Write({Direction::FromScale, 3, "12345678"});
  writer_.Write({Direction::FromScale, 4, ""});
  writer_.Write({Direction::FromScale, 5, Framed("00124"), 3});
  writer_.WriteSideEvent(Direction::FromScale, 6, "lost");
  ASSERT_EQ(blocks_.size(), 11u);
  const std::uint32_t types[] = {0x0A0D0D0A, 1, 1, 1, 6, 6, 6, 6, 6, 6, 6};
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const std::string& block = blocks_[i];
    ASSERT_GE(block.size(), 12u);
    EXPECT_EQ(U32(block, 0), types[i]) << i;
    EXPECT_EQ(U32(block, 4), block.size()) << i;
    EXPECT_EQ(U32(block, block.size() - 4), block.size()) << i;
    EXPECT_EQ(block.size() % 4, 0u) << i;
  }
}

TEST_F(PcapngWriterTest, SectionAndInterfaceSayLittleEndianUserLinkTypeAndMicroseconds) {
  writer_.Begin();
  ASSERT_EQ(blocks_.size(), 4u);
  const std::string& section = blocks_[0];
  EXPECT_EQ(section.substr(8, 4), "\x4D\x3C\x2B\x1A");
  EXPECT_EQ(U16(section, 12), 1);
  EXPECT_EQ(U16(section, 14), 0);
  EXPECT_EQ(section.substr(16, 8), std::string(8, '\xFF'));
  // The interfaces by what their packets hold: forwarded bytes, bytes not taken, lost and back.
  const std::string names[] = {"p05a line", "p05a not forwarded", "p05a lost and back"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string& description = blocks_[1 + i];
    EXPECT_EQ(U16(description, 8), p05a::kCaptureLinkType);
    EXPECT_EQ(U32(description, 12), 0u);
    const auto options = Options(description, 16);
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].first, 2);  // if_name
    EXPECT_EQ(options[0].second, names[i]);
    EXPECT_EQ(options[1].first, 9);  // if_tsresol
    EXPECT_EQ(options[1].second, "\x06");
  }
  EXPECT_GE(p05a::kCaptureLinkType, 147);
  EXPECT_LE(p05a::kCaptureLinkType, 162);
}

// A chunk the other side took only in part: what it took on interface 0, the rest on interface 1,
// both at the chunk's time; a line lost or back on interface 2, its side by the direction.
TEST_F(PcapngWriterTest, WhatWasNotForwardedAndLineEventsHaveInterfacesOfTheirOwn) {
  writer_.Write({Direction::FromScale, kMomentOfNote, Framed("00123"), 4});
  writer_.Write({Direction::ToScale, kMomentOfNote, "ENQ", 3});
  writer_.WriteSideEvent(Direction::ToScale, kMomentOfNote + 1, "back");
  ASSERT_EQ(blocks_.size(), 4u);
  const std::vector<std::pair<std::uint32_t, std::string>> want = {
      {0, Framed("00123").substr(0, 3)}, {1, Framed("00123").substr(3)}, {1, "ENQ"}, {2, "back"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(U32(blocks_[i], 8), want[i].first) << i;
    EXPECT_EQ(blocks_[i].substr(28, U32(blocks_[i], 20)), want[i].second) << i;
  }
  EXPECT_EQ(U32(blocks_[3], 16), static_cast<std::uint32_t>((kMomentOfNote + 1) & 0xFFFFFFFF));
}

struct PacketCase {
  const char* name;
  p05a::Chunk chunk;
  std::uint32_t flags;
};

void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

class PacketTable : public PcapngWriterTest, public ::testing::WithParamInterface<PacketCase> {};

// One Enhanced Packet Block: interface 0, the time in two halves, the bytes padded to 4, the
// direction in epb_flags.
TEST_P(PacketTable, ChunkBecomesOneEnhancedPacketBlock) {
  const PacketCase& c = GetParam();
  writer_.Write(c.chunk);
  ASSERT_EQ(blocks_.size(), 1u);
  const std::string& block = blocks_[0];
  const std::size_t size = c.chunk.bytes.size();
  EXPECT_EQ(U32(block, 8), 0u);
  EXPECT_EQ(U32(block, 12), static_cast<std::uint32_t>(static_cast<std::uint64_t>(c.chunk.timeUs) >> 32));
  EXPECT_EQ(U32(block, 16), static_cast<std::uint32_t>(c.chunk.timeUs & 0xFFFFFFFF));
  EXPECT_EQ(U32(block, 20), size);
  EXPECT_EQ(U32(block, 24), size);
  EXPECT_EQ(block.substr(28, size), c.chunk.bytes);
  const std::size_t padded = (size + 3) / 4 * 4;
  EXPECT_EQ(block.substr(28 + size, padded - size), std::string(padded - size, '\0'));
  const auto options = Options(block, 28 + padded);
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0].first, 2);  // epb_flags
  ASSERT_EQ(options[0].second.size(), 4u);
  EXPECT_EQ(U32(options[0].second, 0), c.flags);
}

// 2026-12-16T18:46:00.331123 UTC: the high half is not zero.
constexpr std::int64_t kMoment = 1797446760331123;

INSTANTIATE_TEST_SUITE_P(
    Cases, PacketTable,
    ::testing::Values(PacketCase{"RequestIsOutbound", {Direction::ToScale, kMoment, "ENQ"}, 2},
                      PacketCase{"FrameIsInboundPaddedByOne", {Direction::FromScale, kMoment + 1, Framed("00123")}, 1},
                      PacketCase{"FourBytesNeedNoPadding", {Direction::FromScale, 0, "\r\n\r\n"}, 1},
                      PacketCase{"OneByteThreeOfPadding", {Direction::ToScale, 0xFFFFFFFFLL + 1, "\x05"}, 2},
                      PacketCase{"EmptyChunk", {Direction::ToScale, 7, ""}, 2}));

// Past what Wireshark reads in one packet, a chunk goes into several blocks at the same time.
TEST_F(PcapngWriterTest, LongChunkSplitIntoBlocksKeepingEveryByte) {
  std::string bytes(p05a::kMaxCapturedBytes + 10, 'A');
  bytes.back() = 'Z';
  writer_.Write({Direction::FromScale, kMoment, bytes});
  ASSERT_EQ(blocks_.size(), 2u);
  std::string joined;
  for (const std::string& block : blocks_) {
    EXPECT_EQ(U32(block, 16), static_cast<std::uint32_t>(kMoment & 0xFFFFFFFF));
    joined += block.substr(28, U32(block, 20));
  }
  EXPECT_EQ(U32(blocks_[1], 20), 10u);
  EXPECT_EQ(joined, bytes);
}

}  // namespace

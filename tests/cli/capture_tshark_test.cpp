// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// A capture made by the pcapng writer, read by tshark through our Wireshark dissector: the
// packets' direction and meaning as the monitor's own analysis gives them, and copies of the file
// cut as a kill would cut it, which tshark reads up to their last whole block.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/monitor_records.h"
#include "cli/pcapng_writer.h"
#include "tests/support/frame_bytes.h"

using p05a::test::Framed;

namespace {

using p05a::Chunk;
using p05a::Direction;

namespace fs = std::filesystem;

// A request, a weight, a state split over two chunks, stray bytes, a broken frame and two frames
// glued, one of them odd, a frame that never ends, broken off at the frame parser's length limit,
// and what the other side did not take; the times a second or so apart from an arbitrary moment.
const std::vector<Chunk> kChunks{
    // clang-format off
    {Direction::ToScale, 1797446760000000, "ENQ"},
    {Direction::FromScale, 1797446760002104, Framed("00123")},
    {Direction::ToScale, 1797446761000000, "\x05"},
    {Direction::FromScale, 1797446761001000, "\x02III"},
    {Direction::FromScale, 1797446761003500, "II\x03"},
    {Direction::FromScale, 1797446762000000, "\r\n"},
    {Direction::ToScale, 1797446763000000, "ENQ"},
    {Direction::FromScale, 1797446763004000, "\x02" "12\x02NNNNN\x03\x02" "7\x03"},
    {Direction::FromScale, 1797446764000000, "\x02" + std::string(299, '7')},
    // Two requests in one write, answered in their order; a request that never reached the scale
    // (its side was down) waits for nothing; a frame that the software's side did not take.
    {Direction::ToScale, 1797446765000000, "ENQENQ"},
    {Direction::FromScale, 1797446765025000, Framed("01234")},
    {Direction::FromScale, 1797446765050000, Framed("01236")},
    {Direction::ToScale, 1797446766000000, "ENQ", 3},
    {Direction::FromScale, 1797446766010000, Framed("00001"), 7},
};
// After the chunks: the scale's side lost.
constexpr std::int64_t kLostUs = 1797446767000000;
// clang-format on

// The fields asked of tshark, in this order. The last is where a Lua error in the dissector
// shows (tshark says nothing of it on stderr): always empty here.
const char* const kFields[] = {
    "p05a.direction",        "p05a.request", "p05a.frame",  "p05a.field", "p05a.meaning",       "p05a.weight",
    "p05a.since_request_ms", "p05a.split",   "p05a.broken", "p05a.stray", "p05a.not_forwarded", "p05a.event",
    "_ws.expert.message"};

std::string Milliseconds(std::int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(us) / 1000.0);
  return text;
}

// tshark prints bytes in lower-case hex.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// What tshark should print for each chunk, from the monitor's analysis: tab-separated fields, a
// field's occurrences joined by commas (none of these values holds one).
std::vector<std::string> ExpectedLines(std::size_t chunks) {
  p05a::MonitorAnalysis analysis;
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < chunks; ++i) {
    const p05a::ChunkRecord record = analysis.Take(kChunks[i]);
    std::vector<std::string> values(std::size(kFields));
    const auto add = [&values](std::size_t column, const std::string& value) {
      values[column] += (values[column].empty() ? "" : ",") + value;
    };
    add(0, std::string(p05a::DirectionWords(record.direction)));
    for (const p05a::ChunkItem& item : record.items) {
      switch (item.kind) {
        case p05a::ItemKind::Request:
          add(1, p05a::EscapeBytes(item.record.bytes));
          break;
        case p05a::ItemKind::Frame:
        case p05a::ItemKind::OddFrame:
          add(2, p05a::ItemKindName(item.kind));
          add(3, p05a::EscapeBytes(item.record.field()));
          add(4, p05a::RecordMeaning(item.record));
          add(5, p05a::IsWeightRecord(item.record) ? "1" : "0");
          if (item.sinceRequestUs) add(6, Milliseconds(*item.sinceRequestUs));
          if (item.split) add(7, "1");
          break;
        case p05a::ItemKind::Broken:
          add(8, p05a::EscapeBytes(item.record.field()));
          break;
        case p05a::ItemKind::Stray:
          add(9, Lower(p05a::HexBytes(item.record.bytes)));
          break;
      }
      if (item.notForwarded > 0) add(10, "1");
    }
    std::string line = values[0];
    for (std::size_t column = 1; column < values.size(); ++column) line += "\t" + values[column];
    lines.push_back(line);
  }
  if (chunks == kChunks.size()) lines.push_back("scale side\t\t\t\t\t\t\t\t\t\t\tlost\t");
  return lines;
}

struct Tshark {
  int status = -1;
  std::vector<std::string> lines;
  std::string errors;
};

class CaptureTshark : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(P05A_TSHARK)) << "tshark not found: scripts/setup installs it";
    char pattern[] = "/tmp/p05a-capture-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    p05a::PcapngWriter writer([this](std::string block) {
      file_ += block;
      ends_.push_back(file_.size());
    });
    writer.Begin();
    for (const Chunk& chunk : kChunks) writer.Write(chunk);
    writer.WriteSideEvent(Direction::FromScale, kLostUs, "lost");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path Write(const std::string& name, std::size_t size) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(file_.data(), static_cast<std::streamsize>(size));
    return path;
  }

  // tshark with a home of its own, so a dissector the user installed is not loaded beside ours.
  Tshark Read(const fs::path& capture) {
    std::string command = "HOME='" + dir_.string() + "' '" P05A_TSHARK "' -X 'lua_script:" P05A_DISSECTOR "' -r '" +
                          capture.string() + "' -T fields -E separator=/t";
    for (const char* field : kFields) command += std::string(" -e ") + field;
    command += " 2>'" + (dir_ / "errors").string() + "'";
    Tshark result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
    std::ifstream errors(dir_ / "errors");
    result.errors.assign(std::istreambuf_iterator<char>(errors), {});
    return result;
  }

  fs::path dir_;
  std::string file_;
  // Where each block ends: the section header, the three interfaces, then one per chunk.
  std::vector<std::size_t> ends_;
};

TEST_F(CaptureTshark, DissectorNamesDirectionRequestsFramesAndStrayBytes) {
  const Tshark tshark = Read(Write("whole.pcapng", file_.size()));
  EXPECT_EQ(tshark.status, 0) << tshark.errors;
  // tshark warns that it runs as root, and reads our script all the same: no other complaint.
  EXPECT_EQ(tshark.errors.find("rror"), std::string::npos) << tshark.errors;
  EXPECT_EQ(tshark.lines, ExpectedLines(kChunks.size())) << tshark.errors;
}

// Cut after the fifth chunk's block, as a kill between two writes leaves it: a valid file.
TEST_F(CaptureTshark, FileCutAtABlockBoundaryReadsWhole) {
  const Tshark tshark = Read(Write("cut-between.pcapng", ends_[4 + 4]));
  EXPECT_EQ(tshark.status, 0) << tshark.errors;
  EXPECT_EQ(tshark.lines, ExpectedLines(5)) << tshark.errors;
}

// Cut in the middle of the sixth chunk's block: tshark says so and reads the five before it.
TEST_F(CaptureTshark, FileCutMidBlockReadsUpToTheLastWholeBlock) {
  const Tshark tshark = Read(Write("cut-inside.pcapng", ends_[4 + 4] + 10));
  EXPECT_NE(tshark.status, 0);
  EXPECT_NE(tshark.errors.find("cut short"), std::string::npos) << tshark.errors;
  EXPECT_EQ(tshark.lines, ExpectedLines(5)) << tshark.errors;
}

}  // namespace

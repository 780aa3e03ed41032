// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The recorded-session reader over arbitrary files (captures, monitor and read records), and the
// answers replay plans from what it read. Input layout: the whole input is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "cli/pcapng_writer.h"
#include "cli/recorded_session.h"
#include "cli/replay.h"
#include "fuzz/fuzz_check.h"

namespace {

bool Printable(const std::string& text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const auto whole = p05a::ReadRecordedSession(file);

  // Read in pieces of every few bytes, the same session or the same error.
  p05a::SessionReader reader;
  const std::size_t piece = size % 7 + 1;
  for (std::size_t at = 0; at < size; at += piece)
    if (!reader.Feed(file.substr(at, piece))) break;
  const auto pieces = reader.Finish();
  FUZZ_CHECK(whole.index() == pieces.index());

  if (const auto* error = std::get_if<p05a::SessionError>(&whole)) {
    FUZZ_CHECK(!error->message.empty() && Printable(error->message) && error->message.size() <= 300);
    FUZZ_CHECK(*error == std::get<p05a::SessionError>(pieces));
    return 0;
  }
  const auto& session = std::get<p05a::RecordedSession>(whole);
  const auto& again = std::get<p05a::RecordedSession>(pieces);
  FUZZ_CHECK(session.bytes == again.bytes && session.chunks.size() == again.chunks.size());
  std::size_t fromScale = 0;
  std::int64_t last = INT64_MIN;
  std::size_t offset = 0;
  for (const p05a::RecordedChunk& chunk : session.chunks) {
    // In time order, each with bytes, laid end to end.
    FUZZ_CHECK(chunk.timeUs >= last && chunk.size > 0 && chunk.offset == offset);
    last = chunk.timeUs;
    offset += chunk.size;
    if (chunk.direction == p05a::Direction::FromScale) ++fromScale;
    // read's records are the scale's side alone.
    if (session.format == p05a::SessionFormat::ReadCsv || session.format == p05a::SessionFormat::ReadJsonl)
      FUZZ_CHECK(chunk.direction == p05a::Direction::FromScale);
  }
  FUZZ_CHECK(offset == session.bytes.size() && fromScale > 0);

  // Every chunk of the scale and every hang-up is in the plan once: before the first request or in
  // an answer, never before its moment.
  const p05a::ReplayPlan plan = p05a::PlanAnswers(session);
  std::size_t chunks = 0;
  std::size_t hangups = 0;
  const auto count = [&](const p05a::ReplayPlan::Send& send) {
    FUZZ_CHECK(send.offsetUs >= 0);
    ++((send.chunk & p05a::kHangupSend) ? hangups : chunks);
  };
  for (const auto& send : plan.unprompted) count(send);
  for (std::size_t k = 0; k < plan.Answers(); ++k)
    for (const auto& send : plan.Answer(k)) count(send);
  FUZZ_CHECK(chunks == fromScale && hangups == session.hangups.size());

  // A capture written again from what was read reads back the same.
  if (session.format == p05a::SessionFormat::Capture && session.chunks.size() < 1000) {
    std::string copy;
    p05a::PcapngWriter writer([&copy](std::string block) { copy += block; });
    writer.Begin();
    for (const p05a::RecordedChunk& chunk : session.chunks)
      writer.Write({chunk.direction, chunk.timeUs, std::string(session.Bytes(chunk))});
    const auto reread = p05a::ReadRecordedSession(copy);
    FUZZ_CHECK(std::holds_alternative<p05a::RecordedSession>(reread));
    FUZZ_CHECK(std::get<p05a::RecordedSession>(reread).bytes == session.bytes);
  }
  return 0;
}

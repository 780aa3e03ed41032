// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The Telnet decoder of rfc2217:// lines: the same data and events whatever the split into reads;
// no kept subnegotiation past its bound; data escaped again decodes to itself alone; each event
// written again decodes to itself; every option reply is one negotiation. Input layout: byte 0
// says where the bytes are cut into reads (bit i: after byte i, round and round); the rest is the
// stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/telnet_com_port.h"
#include "fuzz/fuzz_check.h"

using namespace p05a::telnet;

namespace {

void Decode(std::string_view stream, std::string& data, std::vector<Event>& events) {
  Decoder decoder;
  decoder.Feed(stream, data, events);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t cuts = bytes[0];
  const std::string_view stream(reinterpret_cast<const char*>(bytes + 1), size - 1);

  std::string data;
  std::vector<Event> events;
  Decode(stream, data, events);
  FUZZ_CHECK(data.size() <= stream.size());

  Decoder pieces;
  std::string dataInPieces;
  std::vector<Event> eventsInPieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (cuts >> (i % 8) & 1) {
      pieces.Feed(stream.substr(start, i + 1 - start), dataInPieces, eventsInPieces);
      start = i + 1;
    }
  }
  pieces.Feed(stream.substr(start), dataInPieces, eventsInPieces);
  FUZZ_CHECK(dataInPieces == data);
  FUZZ_CHECK(eventsInPieces == events);

  std::string again;
  std::vector<Event> none;
  Decode(EscapeData(data), again, none);
  FUZZ_CHECK(again == data);
  FUZZ_CHECK(none.empty());

  Options options({kComPortOption, kBinary}, {kBinary, kSuppressGoAhead});
  for (const Event& event : events) {
    std::string rewrittenData;
    std::vector<Event> rewritten;
    switch (event.kind) {
      case Event::Kind::Subnegotiation:
        FUZZ_CHECK(event.payload.size() < kLongestSubnegotiation);
        Decode(Subnegotiation(event.option, event.payload), rewrittenData, rewritten);
        FUZZ_CHECK(rewrittenData.empty());
        FUZZ_CHECK(rewritten.size() == 1 && rewritten[0] == event);
        break;
      case Event::Kind::Option: {
        Decode(Negotiation(event.verb, event.option), rewrittenData, rewritten);
        FUZZ_CHECK(rewritten.size() == 1 && rewritten[0] == event);
        const std::string reply = options.Answer(event.verb, event.option);
        FUZZ_CHECK(reply.empty() || reply.size() == 3);
        if (!reply.empty()) {
          rewritten.clear();
          Decode(reply, rewrittenData, rewritten);
          FUZZ_CHECK(rewritten.size() == 1 && rewritten[0].option == event.option);
        }
        break;
      }
      case Event::Kind::Dropped:
        FUZZ_CHECK(event.payload.empty());
        break;
    }
  }
  return 0;
}

// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The Telnet stream split into data, option commands and subnegotiations, fed whole and a byte at
// a time; the COM Port Control option's messages and codes; the option states' replies.
#include <gtest/gtest.h>

#include "core/telnet_com_port.h"
#include "tests/support/frame_bytes.h"

using p05a::test::Framed;

namespace p05a::telnet {
namespace {

using Kind = Event::Kind;

// Builds the string byte by byte, so a zero inside the list is kept where a C string literal would
// end. Values above 127 are cast here once instead of at each use.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// Data and events are separate results, so a case fixes the order within each but not how the two
// interleave.
struct DecodeCase {
  const char* name;
  std::string stream;
  std::string data;
  std::vector<Event> events;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of a dump of the object.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// An event lists its kind, verb, option and payload; a Dropped one has verb 0 and no payload. In
// the case with FFh inside, five kIac bytes precede kSe: the first four are two doubled FFh and
// give two payload bytes, and the fifth joins kSe to end the subnegotiation. A kSe with no
// subnegotiation open is passed over like other two-byte commands.
const DecodeCase kDecodeCases[] = {
    {"PlainData", Framed("00123"), Framed("00123"), {}},
    {"EscapedFFh", Bytes({0x41, kIac, kIac, 0x42, kIac, kIac}), Bytes({0x41, 0xff, 0x42, 0xff}), {}},
    {"Negotiations",
     Bytes({kIac, kWill, kComPortOption, 0x31, kIac, kDont, kEcho}),
     "1",
     {{Kind::Option, kWill, kComPortOption, {}}, {Kind::Option, kDont, kEcho, {}}}},
    {"SubnegotiationWithFFhInside",
     Bytes({0x30, kIac, kSb, kComPortOption, 101, 0, 0, kIac, kIac, kIac, kIac, kIac, kSe, 0x31}),
     "01",
     {{Kind::Subnegotiation, kSb, kComPortOption, Bytes({101, 0, 0, 0xff, 0xff})}}},
    {"TwoByteCommandsCarryNothing", Bytes({0x30, kIac, 241, kIac, 249, kIac, kSe, 0x31}), "01", {}},
    {"IacBeforeANonCommandIsData", Bytes({kIac, 0x05, kIac, 0x00}), Bytes({0xff, 0x05, 0xff, 0x00}), {}},
    {"EmptySubnegotiationIsNothing", Bytes({kIac, kSb, kIac, kSe, 0x30}), "0", {}},
    {"CommandInsideSubnegotiationEndsItAndCounts",
     Bytes({kIac, kSb, kComPortOption, 1, kIac, kWill, kBinary, 0x33}),
     "3",
     {{Kind::Dropped, 0, kComPortOption, {}}, {Kind::Option, kWill, kBinary, {}}}},
    {"IacDataInsideSubnegotiationEndsItAndTheBytesPass",
     Bytes({kIac, kSb, kComPortOption, kIac, 0x41, 0x42}),
     Bytes({0xff, 0x41, 0x42}),
     {{Kind::Dropped, 0, kComPortOption, {}}}},
};

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

// A command can be cut at any byte, so the decoder has to carry its state from one Feed to the
// next. Both runs must end with the same data and events.
TEST_P(Decoding, GivesTheSameWholeAndByteAtATime) {
  const DecodeCase& c = GetParam();
  {
    Decoder decoder;
    std::string data;
    std::vector<Event> events;
    decoder.Feed(c.stream, data, events);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(events, c.events);
  }
  Decoder decoder;
  std::string data;
  std::vector<Event> events;
  // The view points at the loop variable and is good for this call only, so whatever the decoder
  // carries over must be its own copy. Feed adds to data and events, which is why both can be
  // compared once after the loop.
  for (const char byte : c.stream) decoder.Feed(std::string_view(&byte, 1), data, events);
  EXPECT_EQ(data, c.data);
  EXPECT_EQ(events, c.events);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Telnet, Decoding, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetDecoder, EverySingleByteValueSurvivesEscaping) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Two runs put a 00h straight after an escaped FFh. Each run is 257 bytes long: 256 values, with
  // FFh written twice.
  const std::string stream = EscapeData(all + all);
  EXPECT_EQ(stream.size(), 2 * 257u);
  Decoder decoder;
  std::string data;
  std::vector<Event> events;
  // Split inside the doubled FFh too.
  decoder.Feed(std::string_view(stream).substr(0, 256), data, events);
  // In the first run the doubled FFh sits at indexes 255 and 256. The first piece therefore ends
  // with one half of the pair and this one starts with the other.
  decoder.Feed(std::string_view(stream).substr(256), data, events);
  EXPECT_EQ(data, all + all);
  EXPECT_TRUE(events.empty());
}

TEST(TelnetDecoder, ASubnegotiationThatNeverEndsKeepsBoundedMemoryAndTheStreamGoesOnAfterIt) {
  Decoder decoder;
  std::string data;
  std::vector<Event> events;
  decoder.Feed(Bytes({kIac, kSb, kComPortOption}), data, events);
  // A megabyte with doubled FFh in it, and still no end.
  const std::string flood = EscapeData(std::string(1 << 20, '\xff'));
  decoder.Feed(flood, data, events);
  // While the subnegotiation is open its bytes must not leak into the data, and nothing is
  // reported before its end is seen.
  EXPECT_EQ(data, "");
  EXPECT_TRUE(events.empty());
  decoder.Feed(Bytes({kIac, kSe, 0x41}), data, events);
  EXPECT_EQ(data, "A");
  // Having outgrown the limit, it is reported once, at its end, by its option alone and without
  // the payload. The 41h after kSe is plain data again.
  EXPECT_EQ(events, (std::vector<Event>{{Kind::Dropped, 0, kComPortOption, {}}}));
  // The longest kept one still comes through whole.
  events.clear();
  // With the option byte in front, this payload makes exactly kLongestSubnegotiation bytes before
  // escaping. The same decoder is used again, so the earlier drop must leave nothing behind.
  const std::string longest(kLongestSubnegotiation - 1, 'x');
  decoder.Feed(Subnegotiation(kComPortOption, longest), data, events);
  EXPECT_EQ(events, (std::vector<Event>{{Kind::Subnegotiation, kSb, kComPortOption, longest}}));
}

TEST(TelnetDecoder, AFloodOfOptionRequestsComesOutOneEventEach) {
  std::string stream;
  // The cast wraps the option at 256, so option 255 comes up too and must be read as an option
  // code, not as the start of another command.
  for (int i = 0; i < 10000; ++i) stream += Negotiation(i % 2 ? kWill : kWont, static_cast<std::uint8_t>(i));
  stream += "end";
  Decoder decoder;
  std::string data;
  std::vector<Event> events;
  decoder.Feed(stream, data, events);
  EXPECT_EQ(data, "end");
  ASSERT_EQ(events.size(), 10000u);
  // The last i is 9999, which is odd and so a kWill. 9999 is 39 * 256 + 15, which leaves option
  // 15.
  EXPECT_EQ(events.back(), (Event{Kind::Option, kWill, static_cast<std::uint8_t>(9999), {}}));
}

TEST(ComPortMessages, AreWrittenAsTheOptionSpellsThem) {
  // 4800 is 12C0h, sent as four bytes with the highest first. The last argument tells who sends:
  // false leaves the command code as it is, true adds 100, so SetParity goes from 3's neighbour
  // code into 103 below.
  EXPECT_EQ(ComPortMessage(ComPortCommand::SetBaudRate, BaudRateValue(4800), false),
            Bytes({kIac, kSb, 44, 1, 0, 0, 0x12, 0xc0, kIac, kSe}));
  EXPECT_EQ(ComPortMessage(ComPortCommand::SetParity, Bytes({3}), true), Bytes({kIac, kSb, 44, 103, 3, kIac, kSe}));
  // A rate whose bytes hold FFh is escaped inside the subnegotiation.
  EXPECT_EQ(ComPortMessage(ComPortCommand::SetBaudRate, BaudRateValue(0xff), false),
            Bytes({kIac, kSb, 44, 1, 0, 0, 0, kIac, kIac, kIac, kSe}));
  EXPECT_EQ(Negotiation(kWill, kComPortOption), Bytes({kIac, kWill, 44}));
  // Option 255 inside a subnegotiation is doubled as any FFh there, so it reads back as itself.
  EXPECT_EQ(Subnegotiation(255, "x"), Bytes({kIac, kSb, kIac, kIac, 'x', kIac, kSe}));
}

TEST(ComPortMessages, ReadBackAsTheySentWhoeverSentThem) {
  // The first byte holds the command, and 100 or more marks the server's side: 104 is SetStopSize
  // from the server. 13, 99 and 113 fall just outside the two ranges, and an empty payload has no
  // command to read. A command without a value, such as 100 alone, is still accepted.
  const struct {
    std::string payload;
    std::optional<ComPortCommand> command;
    bool fromServer;
    std::string value;
  } cases[] = {
      {Bytes({1, 0, 0, 0x25, 0x80}), ComPortCommand::SetBaudRate, false, Bytes({0, 0, 0x25, 0x80})},
      {Bytes({104, 2}), ComPortCommand::SetStopSize, true, Bytes({2})},
      {Bytes({112, 1}), ComPortCommand::PurgeData, true, Bytes({1})},
      {Bytes({100}), ComPortCommand::Signature, true, ""},
      {Bytes({13}), std::nullopt, false, ""},
      {Bytes({99}), std::nullopt, false, ""},
      {Bytes({113}), std::nullopt, false, ""},
      {"", std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    const auto read = ReadComPort(c.payload);
    // Stopping here on a mismatch keeps the dereference of c.command below valid; refused payloads
    // then have nothing more to compare.
    ASSERT_EQ(read.has_value(), c.command.has_value()) << c.payload.size();
    if (!read) continue;
    EXPECT_EQ(read->command, *c.command);
    EXPECT_EQ(read->fromServer, c.fromServer);
    EXPECT_EQ(read->value, c.value);
  }
}

TEST(ComPortCodes, EverySettingHasItsCodeAndBack) {
  const std::pair<DataBitsValue, int> data[] = {{DataBitsValue::db5BITS, 5},
                                                {DataBitsValue::db6BITS, 6},
                                                {DataBitsValue::db7BITS, 7},
                                                {DataBitsValue::db8BITS, 8}};
  for (const auto& [value, code] : data) {
    EXPECT_EQ(DataSizeCode(value), code);
    EXPECT_EQ(DataBitsFromCode(static_cast<std::uint8_t>(code)), value);
  }
  const std::pair<ParityValue, int> parity[] = {{ParityValue::ptNONE, 1},
                                                {ParityValue::ptODD, 2},
                                                {ParityValue::ptEVEN, 3},
                                                {ParityValue::ptMARK, 4},
                                                {ParityValue::ptSPACE, 5}};
  for (const auto& [value, code] : parity) {
    EXPECT_EQ(ParityCode(value), code);
    EXPECT_EQ(ParityFromCode(static_cast<std::uint8_t>(code)), value);
  }
  // The codes do not follow the length: two stop bits are 2 and one and a half are 3, so a cast or
  // a sorted order would mix them up.
  const std::pair<StopBitsValue, int> stop[] = {
      {StopBitsValue::sb1BITS, 1}, {StopBitsValue::sb2BITS, 2}, {StopBitsValue::sb1HALFBITS, 3}};
  for (const auto& [value, code] : stop) {
    EXPECT_EQ(StopSizeCode(value), code);
    EXPECT_EQ(StopBitsFromCode(static_cast<std::uint8_t>(code)), value);
  }
  // 0 asks for the value in force; the rest are no setting.
  for (const std::uint8_t code : {0, 4, 9, 255}) EXPECT_FALSE(DataBitsFromCode(code)) << int{code};
  for (const std::uint8_t code : {0, 6, 255}) EXPECT_FALSE(ParityFromCode(code)) << int{code};
  for (const std::uint8_t code : {0, 4, 255}) EXPECT_FALSE(StopBitsFromCode(code)) << int{code};
  // INT32_MAX is the highest rate that can come back. The refusals after this loop are zero, the
  // first value past that limit (80000000h) and a value one byte short of four.
  for (const std::int32_t rate : {1, 300, 4800, 115200, 921600, INT32_MAX})
    EXPECT_EQ(ReadBaudRate(BaudRateValue(rate)), rate);
  EXPECT_FALSE(ReadBaudRate(BaudRateValue(0)));
  EXPECT_FALSE(ReadBaudRate(Bytes({0x80, 0, 0, 0})));
  EXPECT_FALSE(ReadBaudRate(Bytes({0, 0, 0x12})));
}

TEST(TelnetOptions, AnswerOnlyWhatChangesAndRefuseWhatIsNotTaken) {
  // The first list holds the options this end agrees to turn on for itself, the second those it
  // lets the other end turn on. kBinary is in both, and each direction has its own state.
  Options options({kComPortOption, kBinary}, {kBinary, kSuppressGoAhead});
  // The steps share one Options object and build on each other, so their order matters. A refusal
  // leaves the option off, which is why the second kWill for kEcho is refused again while kDont
  // for it needs no answer.
  const struct {
    std::uint8_t verb;
    std::uint8_t option;
    std::string reply;
  } steps[] = {
      {kDo, kBinary, Negotiation(kWill, kBinary)},
      {kDo, kBinary, ""},  // already on: no reply, so no loop
      {kWill, kSuppressGoAhead, Negotiation(kDo, kSuppressGoAhead)},
      {kWill, kEcho, Negotiation(kDont, kEcho)},
      {kWill, kEcho, Negotiation(kDont, kEcho)},  // still refused, never taken
      {kDo, kEcho, Negotiation(kWont, kEcho)},
      {kDont, kEcho, ""},
      {kWont, kSuppressGoAhead, Negotiation(kDont, kSuppressGoAhead)},
      {kWont, kSuppressGoAhead, ""},
      {kDont, kBinary, Negotiation(kWont, kBinary)},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << int{step.verb} << " " << int{step.option});
    EXPECT_EQ(options.Answer(step.verb, step.option), step.reply);
  }
  EXPECT_FALSE(options.OursOn(kBinary));
  EXPECT_FALSE(options.TheirsOn(kSuppressGoAhead));
}

TEST(TelnetOptions, WhatThisEndAskedIsAgreedWithoutAReplyOrRefused) {
  Options options({kComPortOption, kBinary}, {kBinary});
  EXPECT_EQ(options.Ask(kWill, kComPortOption), Negotiation(kWill, kComPortOption));
  // The first request is still waiting for its answer, so asking again sends nothing.
  EXPECT_EQ(options.Ask(kWill, kComPortOption), "");
  EXPECT_EQ(options.Ask(kDo, kBinary), Negotiation(kDo, kBinary));
  // This kDo answers the kWill asked above. Taken as a new request it would draw another kWill,
  // and the two ends could go on confirming each other.
  EXPECT_EQ(options.Answer(kDo, kComPortOption), "");
  EXPECT_TRUE(options.OursOn(kComPortOption));
  // A kWont in answer to our kDo is a refusal: the option was never on, so there is nothing to
  // confirm.
  EXPECT_EQ(options.Answer(kWont, kBinary), "");
  EXPECT_FALSE(options.TheirsOn(kBinary));

  Options refused({kComPortOption}, {});
  (void)refused.Ask(kWill, kComPortOption);
  EXPECT_EQ(refused.Answer(kDont, kComPortOption), "");
  // OursOn is false both before an answer and after a refusal; OursRefused records that the other
  // end has said no.
  EXPECT_TRUE(refused.OursRefused(kComPortOption));
  EXPECT_FALSE(refused.OursOn(kComPortOption));
}

}  // namespace
}  // namespace p05a::telnet

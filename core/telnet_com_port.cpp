// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "core/telnet_com_port.h"

#include <algorithm>

namespace p05a::telnet {
namespace {

// The option's codes beside the values they stand for; the words for the values are
// serial_settings.h's.
template <typename Value>
struct Code {
  Value value;
  std::uint8_t code;
};

// Here the code is the number of bits itself.
constexpr std::array<Code<DataBitsValue>, 4> kDataSizeCodes{{
    {DataBitsValue::db5BITS, 5},
    {DataBitsValue::db6BITS, 6},
    {DataBitsValue::db7BITS, 7},
    {DataBitsValue::db8BITS, 8},
}};
constexpr std::array<Code<ParityValue>, 5> kParityCodes{{
    {ParityValue::ptNONE, 1},
    {ParityValue::ptODD, 2},
    {ParityValue::ptEVEN, 3},
    {ParityValue::ptMARK, 4},
    {ParityValue::ptSPACE, 5},
}};
// Code 2 is two stop bits and 3 is one and a half, so the codes follow neither the enum's order
// nor the length; look them up, never compute them.
constexpr std::array<Code<StopBitsValue>, 3> kStopSizeCodes{{
    {StopBitsValue::sb1BITS, 1},
    {StopBitsValue::sb2BITS, 2},
    {StopBitsValue::sb1HALFBITS, 3},
}};

template <typename Value, std::size_t N>
std::uint8_t CodeOf(const std::array<Code<Value>, N>& codes, Value value) {
  for (const auto& each : codes)
    if (each.value == value) return each.code;
  // No table uses 0, so it can't be mistaken for a setting.
  return 0;
}

template <typename Value, std::size_t N>
std::optional<Value> ValueOf(const std::array<Code<Value>, N>& codes, std::uint8_t code) {
  for (const auto& each : codes)
    if (each.code == code) return each.value;
  // A peer's 0, the question for the value in force, ends here as well as unknown codes.
  return std::nullopt;
}

// Works because the four verbs are consecutive, 251 to 254, with SB just below and IAC just above.
bool IsVerb(std::uint8_t byte) { return byte >= kWill && byte <= kDont; }

}  // namespace

// A state machine taking one byte at a time. Its state lives in the members, so a sequence cut
// between two calls carries on in the next one. Output is appended to data and events without
// clearing them, and the two don't record how data and events were interleaved.
void Decoder::Feed(std::string_view bytes, std::string& data, std::vector<Event>& events) {
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::Data:
        if (byte == kIac) state_ = State::Iac;
        else data.push_back(c);
        break;
      case State::Iac:
        // Default for the branches below; only a verb or SB moves on to another state.
        state_ = State::Data;
        if (byte == kIac) {
          data.push_back(c);
        } else if (IsVerb(byte)) {
          verb_ = byte;
          state_ = State::Verb;
        } else if (byte == kSb) {
          sub_.clear();
          // Reset at each SB, or one overlong message would make the next ones drop too.
          overlong_ = false;
          state_ = State::Sub;
        } else if (byte < kSe) {
          // Not a command: the bytes were data after all.
          data.push_back(static_cast<char>(kIac));
          data.push_back(c);
        }
        // SE outside a subnegotiation, NOP, DM, BRK, IP, AO, AYT, EC, EL, GA: nothing for a line.
        break;
      case State::Verb:
        // Whatever byte follows a verb is the option, even 255, so no escape is looked for here.
        events.push_back({Event::Kind::Option, verb_, byte, {}});
        state_ = State::Data;
        break;
      case State::Sub:
        if (byte == kIac) {
          state_ = State::SubIac;
        } else if (sub_.size() < kLongestSubnegotiation) {
          sub_.push_back(c);
        } else {
          // The surplus is discarded, but scanning goes on so that the closing IAC SE is still
          // found.
          overlong_ = true;
        }
        break;
      case State::SubIac:
        if (byte == kIac) {
          // The doubled FFh counts as one byte towards the limit.
          if (sub_.size() < kLongestSubnegotiation) sub_.push_back(c);
          else overlong_ = true;
          state_ = State::Sub;
        } else if (byte == kSe) {
          // A message cut at the limit is reported by its option alone, never as a shortened
          // payload. An empty one, IAC SB IAC SE, gives no event.
          if (overlong_) {
            events.push_back(
                {Event::Kind::Dropped, 0, sub_.empty() ? std::uint8_t{0} : static_cast<std::uint8_t>(sub_[0]), {}});
          } else if (!sub_.empty()) {
            // The first byte is the option, the rest the payload.
            events.push_back({Event::Kind::Subnegotiation, kSb, static_cast<std::uint8_t>(sub_[0]), sub_.substr(1)});
          }
          sub_.clear();
          state_ = State::Data;
        } else {
          // A command inside a subnegotiation ends it unfinished (RFC 855 leaves this open);
          // what follows is read as the stream again, so no data is swallowed.
          if (!sub_.empty()) events.push_back({Event::Kind::Dropped, 0, static_cast<std::uint8_t>(sub_[0]), {}});
          sub_.clear();
          // The IAC is already consumed, so the state must be set before the byte is fed again.
          // From Iac one byte can't lead back here, so the recursion is one level deep. FF FA 2C
          // FF FB 01 gives Dropped for option 44, then WILL 1.
          state_ = State::Iac;
          const char again[] = {c};
          Feed(std::string_view(again, 1), data, events);
        }
        break;
    }
  }
}

std::string EscapeData(std::string_view data) {
  std::string escaped;
  escaped.reserve(data.size() +
                  static_cast<std::size_t>(std::count(data.begin(), data.end(), static_cast<char>(kIac))));
  for (const char c : data) {
    escaped.push_back(c);
    // Compared as unsigned, since a signed char FFh is -1 and would never equal 255.
    if (static_cast<std::uint8_t>(c) == kIac) escaped.push_back(c);
  }
  return escaped;
}

// The option is not doubled, matching the decoder, which takes the byte after a verb as it is.
std::string Negotiation(std::uint8_t verb, std::uint8_t option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string Subnegotiation(std::uint8_t option, std::string_view payload) {
  std::string inside(1, static_cast<char>(option));
  inside.append(payload);
  // The option byte is inside too: option 255 is doubled as any FFh there.
  const std::string escaped = EscapeData(inside);
  std::string bytes;
  // Four more bytes for the IAC SB and IAC SE frame, which is added after escaping so that its own
  // IACs stay single.
  bytes.reserve(escaped.size() + 4);
  bytes.push_back(static_cast<char>(kIac));
  bytes.push_back(static_cast<char>(kSb));
  bytes.append(escaped);
  bytes.push_back(static_cast<char>(kIac));
  bytes.push_back(static_cast<char>(kSe));
  return bytes;
}

std::string ComPortMessage(ComPortCommand command, std::string_view value, bool fromServer) {
  // SetBaudRate from the client with 9600 becomes FF FA 2C 01 00 00 25 80 FF F0; from the server
  // the 01 is 65h, 101.
  std::string payload(1, static_cast<char>(static_cast<std::uint8_t>(command) + (fromServer ? kServerOffset : 0)));
  payload += value;
  return Subnegotiation(kComPortOption, payload);
}

std::optional<ComPortReceived> ReadComPort(std::string_view payload) {
  if (payload.empty()) return std::nullopt;
  auto code = static_cast<std::uint8_t>(payload.front());
  const bool fromServer = code >= kServerOffset;
  if (fromServer) code = static_cast<std::uint8_t>(code - kServerOffset);
  // Accepts 0 to 12 from the client and 100 to 112 from the server; the codes between and above
  // give nullopt. The value's length is not checked here, so its reader has to do that.
  if (code > static_cast<std::uint8_t>(ComPortCommand::PurgeData)) return std::nullopt;
  return ComPortReceived{static_cast<ComPortCommand>(code), fromServer, std::string(payload.substr(1))};
}

std::string BaudRateValue(std::int32_t baudRate) {
  // Most significant byte first, whatever the machine's byte order: 9600 is 00 00 25 80.
  const auto value = static_cast<std::uint32_t>(baudRate);
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

std::optional<std::int32_t> ReadBaudRate(std::string_view value) {
  if (value.size() != 4) return std::nullopt;
  std::uint32_t rate = 0;
  for (const char c : value) rate = rate << 8 | static_cast<std::uint8_t>(c);
  // Zero is the question, not a rate; the upper bound keeps the cast to a signed value from
  // changing it.
  if (rate == 0 || rate > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
  return static_cast<std::int32_t>(rate);
}

std::uint8_t DataSizeCode(DataBitsValue bits) { return CodeOf(kDataSizeCodes, bits); }
std::optional<DataBitsValue> DataBitsFromCode(std::uint8_t code) { return ValueOf(kDataSizeCodes, code); }
std::uint8_t ParityCode(ParityValue parity) { return CodeOf(kParityCodes, parity); }
std::optional<ParityValue> ParityFromCode(std::uint8_t code) { return ValueOf(kParityCodes, code); }
std::uint8_t StopSizeCode(StopBitsValue stopBits) { return CodeOf(kStopSizeCodes, stopBits); }
std::optional<StopBitsValue> StopBitsFromCode(std::uint8_t code) { return ValueOf(kStopSizeCodes, code); }

// Only records what may be accepted; each option starts Off on both sides and nothing is sent
// until Ask or Answer.
Options::Options(std::vector<std::uint8_t> ours, std::vector<std::uint8_t> theirs) {
  for (const std::uint8_t option : ours) takeOurs_[option] = true;
  for (const std::uint8_t option : theirs) takeTheirs_[option] = true;
}

std::string Options::Ask(std::uint8_t verb, std::uint8_t option) {
  std::array<State, 256>& side = verb == kWill ? ours_ : theirs_;
  // Only WILL and DO can ask. The take lists are not consulted, so an option asked for here is
  // accepted even when it isn't listed.
  if ((verb != kWill && verb != kDo) || side[option] != State::Off) return {};
  // Asked, not On: the option counts as on only once the peer agrees. The caller has to send the
  // returned bytes, as a second Ask returns nothing.
  side[option] = State::Asked;
  return Negotiation(verb, option);
}

std::string Options::Answer(std::uint8_t verb, std::uint8_t option) {
  // WILL and WONT speak of the peer's side, DO and DONT of ours.
  const bool peerSide = verb == kWill || verb == kWont;
  const bool enable = verb == kWill || verb == kDo;
  // The same steps serve both sides; only the tables and the reply verbs differ.
  State& state = peerSide ? theirs_[option] : ours_[option];
  const bool takes = peerSide ? takeTheirs_[option] : takeOurs_[option];
  const std::uint8_t yes = peerSide ? kDo : kWill;
  const std::uint8_t no = peerSide ? kDont : kWont;
  if (enable) {
    if (state == State::On) return {};
    if (state == State::Asked) {
      // This is the peer's answer to Ask, so replying would start a loop: Ask(kWill, 44) sends FF
      // FB 2C, and DO 44 then turns it on silently.
      state = State::On;
      return {};
    }
    // A refusal leaves the state Off, so each repeated request is refused again.
    if (!takes) return Negotiation(no, option);
    state = State::On;
    return Negotiation(yes, option);
  }
  if (state == State::Asked) {
    // Set only when a request is pending; a DONT that ends an option already on is no refusal.
    if (!peerSide) refusedOurs_[option] = true;
    state = State::Off;
    return {};
  }
  if (state == State::Off) return {};
  // Turning off is accepted whatever the take lists say, and confirmed once.
  state = State::Off;
  return Negotiation(no, option);
}

}  // namespace p05a::telnet

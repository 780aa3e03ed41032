// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// A serial line over Telnet with the COM Port Control option (RFC 2217), as serial-to-network
// converters and port servers offer it: the byte stream split into data, option commands and
// subnegotiations (RFC 854, 855), data escaped for the stream, the option's requests and answers,
// and the line settings as the option's codes. Shared by the rfc2217:// client and the listening
// scale's server. No Qt here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/serial_settings.h"

namespace p05a::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// The COM Port Control option's commands, as the client sends them; the server answers each with
// its code plus kServerOffset.
enum class ComPortCommand : std::uint8_t {
  Signature = 0,
  SetBaudRate = 1,
  SetDataSize = 2,
  SetParity = 3,
  SetStopSize = 4,
  SetControl = 5,
  NotifyLineState = 6,
  NotifyModemState = 7,
  FlowControlSuspend = 8,
  FlowControlResume = 9,
  SetLineStateMask = 10,
  SetModemStateMask = 11,
  PurgeData = 12,
};
inline constexpr std::uint8_t kServerOffset = 100;

// SET-CONTROL values the line needs: no flow control, and the two modem lines.
inline constexpr std::uint8_t kControlNoFlow = 1;
inline constexpr std::uint8_t kControlDtrOn = 8;
inline constexpr std::uint8_t kControlDtrOff = 9;
inline constexpr std::uint8_t kControlRtsOn = 11;
inline constexpr std::uint8_t kControlRtsOff = 12;
// The other SET-CONTROL values the option defines: questions and states of flow control, BREAK,
// DTR and RTS, and inbound flow control. Past kControlLast a value means nothing.
inline constexpr std::uint8_t kControlAskFlow = 0;
inline constexpr std::uint8_t kControlAskBreak = 4;
inline constexpr std::uint8_t kControlBreakOff = 6;
inline constexpr std::uint8_t kControlAskDtr = 7;
inline constexpr std::uint8_t kControlAskRts = 10;
inline constexpr std::uint8_t kControlAskInboundFlow = 13;
inline constexpr std::uint8_t kControlInboundNoFlow = 14;
inline constexpr std::uint8_t kControlLast = 19;

// What a SET-CONTROL value is about: each group begins with its question.
enum class ControlGroup { Flow, Break, Dtr, Rts, InboundFlow, None };
constexpr ControlGroup ControlGroupOf(std::uint8_t value) {
  if (value < kControlAskBreak) return ControlGroup::Flow;
  if (value < kControlAskDtr) return ControlGroup::Break;
  if (value < kControlAskRts) return ControlGroup::Dtr;
  if (value < kControlAskInboundFlow) return ControlGroup::Rts;
  if (value <= kControlLast) return ControlGroup::InboundFlow;
  return ControlGroup::None;
}

// NOTIFY-MODEMSTATE's bits: the lines a device that is there and ready raises.
inline constexpr std::uint8_t kModemClearToSend = 0x10;
inline constexpr std::uint8_t kModemDataSetReady = 0x20;

// Longest subnegotiation kept, option byte included: a COM-PORT-OPTION message is a command and
// at most four value bytes, a signature a few words. A longer one is dropped whole.
inline constexpr std::size_t kLongestSubnegotiation = 64;

struct Event {
  enum class Kind {
    Option,          // verb (kWill, kWont, kDo, kDont) and option
    Subnegotiation,  // option and payload, IAC IAC already made one FFh
    Dropped,         // a subnegotiation past kLongestSubnegotiation, discarded up to its end
  };
  Kind kind = Kind::Option;
  std::uint8_t verb = 0;
  std::uint8_t option = 0;
  std::string payload;

  friend bool operator==(const Event&, const Event&) = default;
};

// Splits a Telnet stream fed in pieces of any size. Data bytes come out in order, IAC IAC as one
// FFh; other two-byte commands (NOP, GA, ...) carry nothing for a serial line and go; IAC with a
// byte that is no command passes on as the two data bytes it was. Memory stays bounded whatever
// comes: a subnegotiation that never ends keeps at most kLongestSubnegotiation bytes.
class Decoder {
 public:
  void Feed(std::string_view bytes, std::string& data, std::vector<Event>& events);

 private:
  enum class State { Data, Iac, Verb, Sub, SubIac };
  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  std::string sub_;
  bool overlong_ = false;
};

// Data for the stream: each FFh doubled.
std::string EscapeData(std::string_view data);
// IAC verb option.
std::string Negotiation(std::uint8_t verb, std::uint8_t option);
// IAC SB option payload IAC SE, with FFh doubled in the option byte and the payload.
std::string Subnegotiation(std::uint8_t option, std::string_view payload);
// A COM-PORT-OPTION message: from the client, or the server's answer (code + kServerOffset).
std::string ComPortMessage(ComPortCommand command, std::string_view value, bool fromServer);

// A COM-PORT-OPTION subnegotiation's payload read back: the command and whether the server sent
// it (a code from kServerOffset on); none when the payload names no command.
struct ComPortReceived {
  ComPortCommand command;
  bool fromServer;
  std::string value;
};
std::optional<ComPortReceived> ReadComPort(std::string_view payload);

// The settings as the option's values. 0 asks for the value in force, so it is never a setting.
std::string BaudRateValue(std::int32_t baudRate);
std::optional<std::int32_t> ReadBaudRate(std::string_view value);
std::uint8_t DataSizeCode(DataBitsValue bits);
std::optional<DataBitsValue> DataBitsFromCode(std::uint8_t code);
std::uint8_t ParityCode(ParityValue parity);
std::optional<ParityValue> ParityFromCode(std::uint8_t code);
std::uint8_t StopSizeCode(StopBitsValue stopBits);
std::optional<StopBitsValue> StopBitsFromCode(std::uint8_t code);

// Both sides' options, each one on or off, with the replies that keep the two ends agreed
// (RFC 854's rule: a request that would not change the state gets no reply, so no loop).
class Options {
 public:
  // The options this end takes: for itself (it WILLs them when asked DO) and from the peer (it
  // DOs them when offered WILL). Everything else is refused.
  Options(std::vector<std::uint8_t> ours, std::vector<std::uint8_t> theirs);
  // This end asks: WILL for ours, DO for theirs; empty when already on or asked.
  std::string Ask(std::uint8_t verb, std::uint8_t option);
  // The reply to the peer's verb, empty when none is due.
  std::string Answer(std::uint8_t verb, std::uint8_t option);
  bool OursOn(std::uint8_t option) const { return ours_[option] == State::On; }
  bool TheirsOn(std::uint8_t option) const { return theirs_[option] == State::On; }
  // This end asked for an option of its own and the peer said DONT.
  bool OursRefused(std::uint8_t option) const { return refusedOurs_[option]; }

 private:
  enum class State : std::uint8_t { Off, Asked, On };
  std::array<State, 256> ours_{};
  std::array<State, 256> theirs_{};
  std::array<bool, 256> takeOurs_{};
  std::array<bool, 256> takeTheirs_{};
  std::array<bool, 256> refusedOurs_{};
};

}  // namespace p05a::telnet

// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/pcapng_writer.h"

#include <algorithm>

namespace p05a {
namespace {

// if_tsresol 6: times in 10^-6 s.
constexpr char kMicroseconds = 6;

// Builds pcapng blocks as byte strings and hands each finished one to the sink in a single call.
// The Put helpers append fields with the low byte first, whatever the machine's own order, and
// Block adds the type and lengths around a body. Begin has to run once before any packet, because
// packets name their interface by its place in the order described there. Write and WriteSideEvent
// both end in WritePackets. The writer keeps no state besides the sink.
void Put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void Put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The outer remainder turns 4 into 0 for an aligned size: 5 bytes get 3 zeros, 8 get none.
// Counting from the start of out is right because a body begins 8 bytes into its block.
void PadTo4(std::string& out) { out.append((4 - out.size() % 4) % 4, '\0'); }

void PutOption(std::string& out, std::uint16_t code, std::string_view value) {
  Put16(out, code);
  // The length leaves out the padding: the one-byte kIfTsresol option is 09 00 01 00 06 and three
  // zeros.
  Put16(out, static_cast<std::uint16_t>(value.size()));
  out.append(value);
  PadTo4(out);
}

// Type, total length, body, total length again: the reader walks the file by these lengths.
std::string Block(std::uint32_t type, std::string body) {
  // The 12 bytes are the type and the two lengths. The body must already be a multiple of four
  // long; the section header's 16 bytes make a block of 28.
  const auto length = static_cast<std::uint32_t>(body.size() + 12);
  std::string block;
  block.reserve(length);
  Put32(block, type);
  Put32(block, length);
  block.append(body);
  Put32(block, length);
  return block;
}

}  // namespace

// The caller makes sure that four bytes exist from at on; the index is not checked.
std::uint32_t Get32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Starts at the highest byte. The cast to unsigned char keeps a byte such as 0xFF from being
  // sign-extended over the bits above it.
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

void PcapngWriter::Begin() {
  std::string section;
  Put32(section, kByteOrderMagic);
  // Format version 1.0, major number first.
  Put16(section, 1);
  Put16(section, 0);
  // Section length unknown (-1): the file is written as it goes.
  Put32(section, 0xFFFFFFFF);
  Put32(section, 0xFFFFFFFF);
  sink_(Block(kSectionHeaderType, std::move(section)));

  // The order sets the ids, counted from 0, and must match the InterfaceId constants.
  for (const std::string_view name : {kForwardedInterface, kNotForwardedInterface, kSideEventInterface}) {
    std::string description;
    Put16(description, kCaptureLinkType);
    Put16(description, 0);
    Put32(description, 0);  // no snapshot limit
    PutOption(description, kIfName, name);
    // The length is given because kMicroseconds is a single char with no terminator.
    PutOption(description, kIfTsresol, std::string_view(&kMicroseconds, 1));
    Put32(description, 0);  // opt_endofopt
    sink_(Block(kInterfaceType, std::move(description)));
  }
}

void PcapngWriter::Write(const Chunk& chunk) {
  const std::string_view bytes = chunk.bytes;
  // The min keeps the unsigned subtraction from wrapping if notForwarded exceeds the chunk. Of 10
  // bytes with 3 not forwarded, the first 7 go to one interface and the last 3 to the other.
  const std::size_t forwarded = bytes.size() - std::min(chunk.notForwarded, bytes.size());
  // An empty chunk still leaves one packet, on the forwarded interface.
  if (forwarded > 0 || bytes.empty())
    WritePackets(kForwardedInterfaceId, chunk.direction, chunk.timeUs, bytes.substr(0, forwarded));
  if (forwarded < bytes.size())
    WritePackets(kNotForwardedInterfaceId, chunk.direction, chunk.timeUs, bytes.substr(forwarded));
}

void PcapngWriter::WriteSideEvent(Direction side, std::int64_t timeUs, std::string_view kind) {
  WritePackets(kSideEventInterfaceId, side, timeUs, kind);
}

void PcapngWriter::WritePackets(std::uint32_t interfaceId, Direction direction, std::int64_t timeUs,
                                std::string_view bytes) {
  const auto time = static_cast<std::uint64_t>(timeUs);
  const std::uint32_t flags = direction == Direction::FromScale ? kPcapngInbound : kPcapngOutbound;
  std::size_t offset = 0;
  // The body runs at least once, so empty bytes give one packet of length 0. A chunk of 300000
  // bytes gives packets of 262144 and 37856.
  do {
    const std::string_view piece = bytes.substr(offset, kMaxCapturedBytes);
    offset += piece.size();
    std::string packet;
    Put32(packet, interfaceId);
    // The format wants the high half of the time first, though each half is itself little-endian.
    Put32(packet, static_cast<std::uint32_t>(time >> 32));
    Put32(packet, static_cast<std::uint32_t>(time & 0xFFFFFFFF));
    // Captured and original length are equal, as no piece is cut short; they do not count the
    // padding added below.
    Put32(packet, static_cast<std::uint32_t>(piece.size()));
    Put32(packet, static_cast<std::uint32_t>(piece.size()));
    packet.append(piece);
    PadTo4(packet);
    std::string flagBytes;
    Put32(flagBytes, flags);
    PutOption(packet, kEpbFlags, flagBytes);
    Put32(packet, 0);  // opt_endofopt
    sink_(Block(kEnhancedPacketType, std::move(packet)));
  } while (offset < bytes.size());
}

}  // namespace p05a

// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The monitor's capture file: pcapng, little-endian, written block by block. A Section Header
// Block, three Interface Description Blocks (kCaptureLinkType, microsecond times, each named),
// then an Enhanced Packet Block per chunk with its direction in the epb_flags option: from the
// scale is inbound, to the scale outbound, as the monitor stands at the software's end of the
// line. The interfaces tell what a packet is: the bytes that were forwarded (interfaceId 0), the
// bytes that the other side did not take (1: a chunk only partly taken is two packets with one
// time), and a side's line lost or back (2: the word "lost" or "back", the side by the direction).
// Every block is made whole and handed to the sink as one unit, so a file cut by a kill is valid
// up to its last whole block. No Qt here.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cli/monitor_records.h"

namespace p05a {

// LINKTYPE_USER5, from the range kept for private use: Wireshark's dissector for it ships with the
// tools (packaging/wireshark/p05a.lua).
inline constexpr std::uint16_t kCaptureLinkType = 152;

// The blocks and options the writer makes and replay reads back.
inline constexpr std::uint32_t kSectionHeaderType = 0x0A0D0D0A;
inline constexpr std::uint32_t kInterfaceType = 1;
inline constexpr std::uint32_t kEnhancedPacketType = 6;
inline constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
inline constexpr std::uint16_t kIfTsresol = 9;
inline constexpr std::uint16_t kEpbFlags = 2;
inline constexpr std::uint16_t kIfName = 2;

// The interfaces' ids, in the order the section describes them.
inline constexpr std::uint32_t kForwardedInterfaceId = 0;
inline constexpr std::uint32_t kNotForwardedInterfaceId = 1;
inline constexpr std::uint32_t kSideEventInterfaceId = 2;

// The interfaces' names (if_name), by which a reader tells them apart.
inline constexpr std::string_view kForwardedInterface = "p05a line";
inline constexpr std::string_view kNotForwardedInterface = "p05a not forwarded";
inline constexpr std::string_view kSideEventInterface = "p05a lost and back";

// epb_flags' direction bits.
inline constexpr std::uint32_t kPcapngInbound = 1;
inline constexpr std::uint32_t kPcapngOutbound = 2;

// The longest packet Wireshark reads for a link type it does not know: a longer chunk goes into
// several blocks with the same time, so that no byte is lost to the reader.
inline constexpr std::size_t kMaxCapturedBytes = 262144;

// A block's 32-bit field at this offset (little-endian, as the writer puts it).
std::uint32_t Get32(std::string_view bytes, std::size_t at);

class PcapngWriter {
 public:
  using Sink = std::function<void(std::string block)>;
  explicit PcapngWriter(Sink sink) : sink_(std::move(sink)) {}
  // The section header and the interface: once, before the first chunk.
  void Begin();
  void Write(const Chunk& chunk);
  // A side's line lost or back (kind "lost", "back").
  void WriteSideEvent(Direction side, std::int64_t timeUs, std::string_view kind);

 private:
  void WritePackets(std::uint32_t interfaceId, Direction direction, std::int64_t timeUs, std::string_view bytes);
  Sink sink_;
};

}  // namespace p05a

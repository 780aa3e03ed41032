// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "core/line_address.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

struct AddressCase {
  const char* name;
  std::string text;
  std::string host;    // when accepted
  std::uint16_t port;  // when accepted
  std::string error;   // empty: accepted
};

// Prints the case name in failure messages; it has to share a namespace with AddressCase to be
// found.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

// Shared by both tables. GoogleTest requires names that are unique within a suite and made of
// letters, digits and underscores, so keep to that when adding a case.
std::string CaseName(const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; }

class TcpNames : public ::testing::TestWithParam<AddressCase> {};

// An empty expected error selects the accepting branch. Refusals are compared as whole sentences,
// so a change of wording in the parser has to be made in the table too.
TEST_P(TcpNames, ParseOrSayWhy) {
  const AddressCase& c = GetParam();
  const p05a::ParsedAddress parsed = p05a::ParseTcpName(c.text);
  if (c.error.empty()) {
    // Must be ASSERT: the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(parsed.address) << parsed.error;
    EXPECT_EQ(parsed.address->host, c.host);
    EXPECT_EQ(parsed.address->port, c.port);
    // An accepted address leaves no error behind, so the two fields can't contradict each other.
    EXPECT_EQ(parsed.error, "");
    // Written back, it reads the same.
    EXPECT_EQ(p05a::ParseTcpName("tcp://" + p05a::FormatHostPort(*parsed.address)).address, parsed.address);
  } else {
    EXPECT_FALSE(parsed.address);
    EXPECT_EQ(parsed.error, c.error);
  }
  EXPECT_TRUE(p05a::IsTcpName(c.text) || c.error.find("is not a network line") != std::string::npos);
}

// Ports run from 1 to 65535, with leading zeros allowed: 00080 is 80. A host of 254 letters is one
// above the limit of 253. IPv6 hosts are stored without their brackets, so "[::1]:4001" gives
// "::1", and the round trip shows that the brackets are put back. In ControlBytesShown the tab,
// 7Fh and byte 0 are quoted as \x09, \x7F and \x00; the s suffix keeps the text from ending at
// byte 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, TcpNames,
    ::testing::Values(
        AddressCase{"Ipv4", "tcp://10.0.0.5:4001", "10.0.0.5", 4001, ""},
        AddressCase{"HostName", "tcp://scale-7.plant_a.example:23", "scale-7.plant_a.example", 23, ""},
        AddressCase{"Loopback", "tcp://127.0.0.1:1", "127.0.0.1", 1, ""},
        AddressCase{"HighestPort", "tcp://localhost:65535", "localhost", 65535, ""},
        AddressCase{"LeadingZerosInPort", "tcp://h:00080", "h", 80, ""},
        AddressCase{"SchemeInCapitals", "TCP://h:1", "h", 1, ""},
        AddressCase{"Ipv6", "tcp://[::1]:4001", "::1", 4001, ""},
        AddressCase{"Ipv6Full", "tcp://[2001:db8:0:0:0:0:0:7]:502", "2001:db8:0:0:0:0:0:7", 502, ""},
        AddressCase{"Ipv6MappedIpv4", "tcp://[::ffff:10.0.0.5]:9", "::ffff:10.0.0.5", 9, ""},
        AddressCase{"Ipv6WithZone", "tcp://[fe80::1%eth0]:4001", "fe80::1%eth0", 4001, ""},
        AddressCase{"NoScheme", "10.0.0.5:4001", "", 0, "'10.0.0.5:4001' is not a network line: write tcp://HOST:PORT"},
        AddressCase{"OtherScheme", "udp://h:1", "", 0, "'udp://h:1' is not a network line: write tcp://HOST:PORT"},
        AddressCase{"DevicePath", "/dev/ttyUSB0", "", 0, "'/dev/ttyUSB0' is not a network line: write tcp://HOST:PORT"},
        AddressCase{"SchemeOnly", "tcp://", "", 0, "'tcp://' names no host: write tcp://HOST:PORT"},
        AddressCase{"PortOnly", "tcp://:4001", "", 0, "'tcp://:4001' names no host: write tcp://HOST:PORT"},
        AddressCase{"NoPort", "tcp://10.0.0.5", "", 0, "'tcp://10.0.0.5' names no port: write tcp://HOST:PORT"},
        AddressCase{"EmptyPort", "tcp://10.0.0.5:", "", 0, "'tcp://10.0.0.5:' names no port: write tcp://HOST:PORT"},
        AddressCase{"PortZero", "tcp://h:0", "", 0, "'tcp://h:0': the port is a number from 1 to 65535"},
        AddressCase{"PortTooHigh", "tcp://h:65536", "", 0, "'tcp://h:65536': the port is a number from 1 to 65535"},
        AddressCase{"PortHuge", "tcp://h:99999999999999999999", "", 0,
                    "'tcp://h:99999999999999999999': the port is a number from 1 to 65535"},
        AddressCase{"PortSigned", "tcp://h:+80", "", 0, "'tcp://h:+80': the port is a number from 1 to 65535"},
        AddressCase{"PortNamed", "tcp://h:telnet", "", 0, "'tcp://h:telnet': the port is a number from 1 to 65535"},
        AddressCase{"PathAfterPort", "tcp://h:80/x", "", 0, "'tcp://h:80/x': the port is a number from 1 to 65535"},
        AddressCase{"Ipv6WithoutBrackets", "tcp://::1:4001", "", 0,
                    "'tcp://::1:4001': an IPv6 address goes in brackets, as in tcp://[::1]:4001"},
        AddressCase{"UnclosedBracket", "tcp://[::1:4001", "", 0, "'tcp://[::1:4001' has no ']' after the IPv6 address"},
        AddressCase{"Ipv6WithoutPort", "tcp://[::1]", "", 0, "'tcp://[::1]' names no port: write tcp://HOST:PORT"},
        AddressCase{"JunkAfterBracket", "tcp://[::1]4001", "", 0,
                    "'tcp://[::1]4001': after the ']' of an IPv6 address comes ':PORT'"},
        AddressCase{"EmptyBrackets", "tcp://[]:1", "", 0,
                    "'tcp://[]:1': an IPv6 address in brackets has hexadecimal digits, ':' and '.' only, and at "
                    "least one ':'"},
        AddressCase{"HostNameInBrackets", "tcp://[scale]:1", "", 0,
                    "'tcp://[scale]:1': an IPv6 address in brackets has hexadecimal digits, ':' and '.' only, and "
                    "at least one ':'"},
        AddressCase{"BlankInHost", "tcp://my scale:1", "", 0,
                    "'tcp://my scale:1': a host name has letters, digits, '-', '.' and '_' only"},
        AddressCase{"SchemeTwice", "tcp://tcp://h:1", "", 0,
                    "'tcp://tcp://h:1' names a scheme where the host goes: write tcp://HOST:PORT"},
        AddressCase{"UserInfo", "tcp://me@h:1", "", 0,
                    "'tcp://me@h:1': a host name has letters, digits, '-', '.' and '_' only"},
        AddressCase{"ControlBytesShown", "tcp://a\tb\x7f\0:1"s, "", 0,
                    "'tcp://a\\x09b\\x7F\\x00:1': a host name has letters, digits, '-', '.' and '_' only"},
        AddressCase{"HostTooLong", "tcp://" + std::string(254, 'a') + ":1", "", 0,
                    "'tcp://" + std::string(254, 'a') + ":1': a host name has at most 253 characters"}),
    CaseName);

// A fixture of its own, since the cases are bound to a suite by its name and these go to another
// parser.
class ListenAddresses : public ::testing::TestWithParam<AddressCase> {};

// Differs from the TCP names in what it accepts: there is no scheme, the host may be empty, and
// port 0 is valid.
TEST_P(ListenAddresses, ParseOrSayWhy) {
  const AddressCase& c = GetParam();
  const p05a::ParsedAddress parsed = p05a::ParseListenAddress(c.text);
  if (c.error.empty()) {
    ASSERT_TRUE(parsed.address) << parsed.error;
    EXPECT_EQ(parsed.address->host, c.host);
    EXPECT_EQ(parsed.address->port, c.port);
    // Has to hold for an empty host and for port 0 as well, so the written form must not lose
    // either.
    EXPECT_EQ(p05a::ParseListenAddress(p05a::FormatHostPort(*parsed.address)).address, parsed.address);
  } else {
    EXPECT_FALSE(parsed.address);
    EXPECT_EQ(parsed.error, c.error);
  }
}

// A text without a colon is taken as a port, so "localhost" is refused for its port number and not
// for a missing one. "4001" and ":4001" both give an empty host. "::1:4001" is refused because
// without brackets the colon before the port can't be told from those of the address.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListenAddresses,
    ::testing::Values(AddressCase{"PortAlone", "4001", "", 4001, ""}, AddressCase{"AnyFreePort", "0", "", 0, ""},
                      AddressCase{"EmptyHost", ":4001", "", 4001, ""},
                      AddressCase{"Ipv4", "0.0.0.0:4001", "0.0.0.0", 4001, ""},
                      AddressCase{"HostName", "localhost:23", "localhost", 23, ""},
                      AddressCase{"Ipv6", "[::1]:4001", "::1", 4001, ""},
                      AddressCase{"Nothing", "", "", 0, "'' names no port: write [HOST:]PORT"},
                      AddressCase{"HostAlone", "localhost", "", 0, "'localhost': the port is a number from 0 to 65535"},
                      AddressCase{"NoPort", "localhost:", "", 0, "'localhost:' names no port: write [HOST:]PORT"},
                      AddressCase{"PortTooHigh", "70000", "", 0, "'70000': the port is a number from 0 to 65535"},
                      AddressCase{"Ipv6WithoutBrackets", "::1:4001", "", 0,
                                  "'::1:4001': an IPv6 address goes in brackets, as in [::1]:4001"},
                      AddressCase{"WithScheme", "tcp://h:1", "", 0,
                                  "'tcp://h:1' names a scheme where the host goes: write [HOST:]PORT"}),
    CaseName);

// The result includes "://" and keeps the capitals of the input, so comparing it with a known
// scheme has to ignore case. The names that give nothing include a leading digit, a blank inside,
// a single slash and an empty scheme.
TEST(SchemeOf, NamesTheSchemeAPortStartsWith) {
  EXPECT_EQ(p05a::SchemeOf("tcp://10.0.0.5:4001"), "tcp://");
  EXPECT_EQ(p05a::SchemeOf("UDP://x:1"), "UDP://");
  EXPECT_EQ(p05a::SchemeOf("rfc2217://x:1"), "rfc2217://");
  EXPECT_EQ(p05a::SchemeOf("svn+ssh://x"), "svn+ssh://");
  // Paths, and words that are no scheme, name none.
  for (const char* none : {"/dev/ttyS0", "./a://b", "://x", "1tcp://x", "a b://x", "tcp:/x", "COM1", ""})
    EXPECT_EQ(p05a::SchemeOf(none), "") << none;
}

}  // namespace

namespace {

// rfc2217:// takes what tcp:// takes after its scheme, and says what it looks like in its own words.
TEST(Rfc2217Names, ReadAsTcpNamesDoAfterTheirScheme) {
  for (const char* address : {"10.0.0.5:4001", "scale-7.plant_a.example:23", "[::1]:4001", "[fe80::1%eth0]:2217"}) {
    // The s suffix is needed: two C strings can't be joined with +. The other scheme is given in
    // capitals below, which must make no difference.
    const p05a::ParsedAddress tcp = p05a::ParseTcpName("tcp://"s + address);
    const p05a::ParsedAddress rfc = p05a::ParseRfc2217Name("RFC2217://"s + address);
    // Comes before the comparison because two empty optionals are equal: without it, both parsers
    // refusing the address would pass.
    ASSERT_TRUE(rfc.address) << rfc.error;
    EXPECT_EQ(rfc.address, tcp.address) << address;
  }
  EXPECT_EQ(p05a::ParseRfc2217Name("rfc2217://h").error, "'rfc2217://h' names no port: write rfc2217://HOST:PORT");
  EXPECT_EQ(p05a::ParseRfc2217Name("rfc2217://::1:5").error,
            "'rfc2217://::1:5': an IPv6 address goes in brackets, as in rfc2217://[::1]:4001");
  EXPECT_EQ(p05a::ParseRfc2217Name("tcp://h:1").error,
            "'tcp://h:1' is not an RFC 2217 line: write rfc2217://HOST:PORT");
  // Neither test may accept the other's scheme, so a caller can choose the parser by asking them
  // in any order.
  EXPECT_FALSE(p05a::IsTcpName("rfc2217://h:1"));
  EXPECT_FALSE(p05a::IsRfc2217Name("tcp://h:1"));
}

}  // namespace

// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "protocol/request_recogniser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Feeds a series of reads to one RequestRecogniser and compares how many requests each Feed call
// completes. A request is the byte 05h or the upper-case letters ENQ. The letters may be spread
// over several reads, so progress is kept between calls; an empty read leaves it alone, while a
// wrong letter or 05h drops it.
struct RequestCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::size_t> requests;  // completed by each read
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class RequestTable : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestTable, CountsRequestsAsTheyComplete) {
  const RequestCase& c = GetParam();
  // One recogniser serves all reads of a case; a new one per read would never join "EN" and "Q".
  p05a::RequestRecogniser recogniser;
  std::vector<std::size_t> requests;
  for (const std::string& read : c.reads) requests.push_back(recogniser.Feed(read));
  // Compares whole vectors, so a case needs one count for each read, zeros included.
  EXPECT_EQ(requests, c.requests);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestTable,
    ::testing::Values(RequestCase{"Letters", {"ENQ"}, {1}}, RequestCase{"ControlByte", {"\x05"}, {1}},
                      RequestCase{"SplitLetters", {"EN", "Q"}, {0, 1}},
                      RequestCase{"OneLetterAtATime", {"E", "N", "Q"}, {0, 0, 1}},
                      RequestCase{"TwoInOneRead", {"ENQ\x05"}, {2}},
                      RequestCase{"ThreeLetterRequests", {"ENQENQENQ"}, {3}},
                      RequestCase{"NoiseAroundIsIgnored", {"\x00xyENQ\r\n"s}, {1}},
                      RequestCase{"LowerCaseIsNoRequest", {"enq"}, {0}},
                      RequestCase{"RepeatedE", {"EENQ"}, {1}},
                      RequestCase{"BrokenWord", {"ENXQ", "NQ"}, {0, 0}},
                      RequestCase{"ControlByteDropsPartialLetters", {"EN\x05Q"}, {1}},
                      RequestCase{"PartialLettersSurviveEmptyReads", {"EN", "", "Q"}, {0, 0, 1}},
                      RequestCase{"OtherBytesOnly", {"\x02" "00123\x03"}, {0}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace

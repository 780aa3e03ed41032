// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a serve's logic in one process: a scale read over the fake line and clock (waiting, online,
// offline on loss and on silence, seq, the capture rule), the readings' JSON, the configuration
// file's errors with their lines, and the request and query readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serve/http_rules.h"
#include "serve/reading.h"
#include "serve/scale_reader.h"
#include "serve/serve_config.h"
#include "tests/cli/fake_clock.h"
#include "tests/cli/fake_line.h"

namespace p05a {
namespace {

// STX, the field, ETX: one frame as the scale sends it.
std::string Frame(const std::string& field) { return "\x02" + field + "\x03"; }

// A scale on the fake line, and every event it told.
class ScaleFixture : public ::testing::Test {
 protected:
  // Start asks for the first frame and tells the first event, so events_ already holds "reading
  // waiting" when this returns.
  void Make(ScaleConfig config = Config()) {
    reader_ = std::make_unique<ScaleReader>(config, line_, clock_, [this](const ScaleEvent& event) {
      // Repeats are left out of events_ so that Story shows changes, but told_ counts them, which
      // lets a test see that they were told.
      if (!event.repeated) events_.push_back(event);
      ++told_;
    });
    reader_->Start();
  }
  static ScaleConfig Config() {
    ScaleConfig config;
    config.id = "truck";
    return config;
  }
  // "kind state field" for each event, for one comparison.
  std::vector<std::string> Story() const {
    // An event without a field ends after its state, so a loss reads "offline offline".
    std::vector<std::string> story;
    for (const ScaleEvent& event : events_)
      story.push_back(std::string(EventName(event.kind)) + " " + std::string(ReadingStateName(event.reading.state)) +
                      (event.reading.field.empty() ? "" : " " + event.reading.field));
    return story;
  }
  // The reader handles the frame within this call; the clock need not move before a test looks at
  // the result.
  void Send(const std::string& field) { line_.Receive(Frame(field)); }

  test::FakeClock clock_;
  // Built on clock_, and used by reader_ until its end, so the three are declared in this order.
  test::FakeLine line_{clock_};
  std::unique_ptr<ScaleReader> reader_;
  std::vector<ScaleEvent> events_;
  int told_ = 0;
};

TEST_F(ScaleFixture, WaitsForTheFirstFrameThenTellsEachChangeOnceWithGrowingSeq) {
  Make();
  // Sent by Start, before any time has passed.
  EXPECT_EQ(line_.Sent(), "ENQ");
  EXPECT_EQ(reader_->Current().state, ReadingState::Waiting);
  Send("IIIII");
  Send("IIIII");
  Send("00123");
  Send("00123");
  Send("NNNNN");
  Send("SSSSS");
  EXPECT_EQ(Story(), (std::vector<std::string>{"reading waiting", "online unstable IIIII", "reading stable 00123",
                                               "reading negative NNNNN", "reading overrange SSSSS"}));
  // Every frame that parsed counts, repeated or not; the last one's seq is the reading's.
  EXPECT_EQ(reader_->Current().seq, 6u);
  // Six frames were sent, two of them repeats, and all count.
  EXPECT_EQ(reader_->Counters().frames, 6u);
  // The waiting reading and one event for each of the six frames. Story has five because it leaves
  // out the two repeats.
  EXPECT_EQ(told_, 7);
  // Polled every request-every ms, from the first ENQ.
  clock_.Advance(kDefaultRequestEveryMs * 2);
  // One at the start and one after each of two intervals.
  EXPECT_EQ(line_.Sent(), "ENQENQENQ");
}

TEST_F(ScaleFixture, AFrameThatDoesNotParseIsNoReadingButIsCounted) {
  Make();
  Send("00123");
  // The literal is split because a hex escape takes every hex digit after it: written as one, the
  // digits of the field would run into \x02.
  line_.Receive(
      "\x02"
      "0012\x03");  // four characters
  line_.Receive(
      "\x02"
      "00A23\x03");  // not a weight
  // A second STX before any ETX ends the first frame as a bad one and starts the next, which is
  // good and must not be lost with it.
  line_.Receive(
      "\x02"
      "001"
      "\x02"
      "00124\x03");  // cut short by the next frame
  EXPECT_EQ(reader_->Counters().badFrames, 3u);
  EXPECT_EQ(reader_->Current().field, "00124");
  // The two good frames. A bad frame is counted on its own and uses no seq.
  EXPECT_EQ(reader_->Current().seq, 2u);
}

TEST_F(ScaleFixture, ALostLineIsOfflineAtOnceNeverTheLastWeightAndWaitsAgainWhenBack) {
  Make();
  Send("00123");
  line_.Lose();
  // A copy, so that the checks below are of the reading as it was during the loss.
  const Reading offline = reader_->Current();
  EXPECT_EQ(offline.state, ReadingState::Offline);
  EXPECT_EQ(offline.seq, 1u) << "an offline reading carries the seq of the last frame";
  // The last weight must not show anywhere in the JSON, in the field or as a number.
  EXPECT_EQ(ReadingJson(offline, clock_.Nanoseconds()).find("00123"), std::string::npos);
  // Nothing is polled while the line is down.
  const std::string sent = line_.Sent();
  clock_.Advance(1000);
  EXPECT_EQ(line_.Sent(), sent);
  line_.ComeBack();
  EXPECT_EQ(reader_->Current().state, ReadingState::Waiting);
  // The line had been open before, so this opening counts as a reconnect.
  EXPECT_EQ(reader_->Counters().reconnects, 1u);
  Send("00456");
  EXPECT_EQ(Story(), (std::vector<std::string>{"reading waiting", "online stable 00123", "offline offline",
                                               "reading waiting", "online stable 00456"}));
  // The numbering goes on across a loss and does not start again at 1.
  EXPECT_EQ(reader_->Current().seq, 2u);
}

// Polling goes on meanwhile, but the fake line does not answer, and a request sent is no sign of
// life. The boundary is exact: still stable 1 ms before the limit, offline at the limit. It holds
// as long as the default silence is at least three default polls.
TEST_F(ScaleFixture, ASilentScaleIsOfflineAfterSilentAfterUntilItsNextFrame) {
  Make();
  Send("00123");
  clock_.Advance(kDefaultSilentAfterMs - 1);
  EXPECT_EQ(reader_->Current().state, ReadingState::Stable);
  clock_.Advance(1);
  EXPECT_EQ(reader_->Current().state, ReadingState::Offline);
  // The same field as before the silence, yet told as online and not as a repeat.
  Send("00123");
  EXPECT_EQ(reader_->Current().state, ReadingState::Stable);
  EXPECT_EQ(Story().back(), "online stable 00123");
}

// Two ways to notice silence have to agree: Current compares the reading's age each time it is
// asked, and the timer tells the event. Here the first is ahead of the second.
TEST_F(ScaleFixture, AReadingOverdueIsOfflineBeforeTheSilenceTimerHasItsTurn) {
  Make();
  Send("00123");
  // Time passes with no timer served: a loop busy elsewhere.
  clock_.Sleep(std::int64_t{kDefaultSilentAfterMs} * 1'000'000);
  // Asking gives offline but tells no event; the event is the timer's to tell.
  const Reading overdue = reader_->Current();
  EXPECT_EQ(overdue.state, ReadingState::Offline);
  EXPECT_EQ(overdue.Weight(), std::nullopt);
  EXPECT_EQ(ReadingJson(overdue, clock_.Nanoseconds()).find("00123"), std::string::npos);
  // The timer's turn tells the streams, once.
  clock_.Advance(0);
  EXPECT_EQ(Story(), (std::vector<std::string>{"reading waiting", "online stable 00123", "offline offline"}));
  EXPECT_EQ(reader_->Current().state, ReadingState::Offline);
  // A frame that comes before the timer's turn still finds the scale gone first.
  Send("00123");
  clock_.Sleep(std::int64_t{kDefaultSilentAfterMs} * 1'000'000);
  // The reader has to check the age of the last reading before it takes this frame. Otherwise the
  // gap would pass unseen, and 00123 would look like a weight held all along.
  Send("00123");
  EXPECT_EQ(Story(), (std::vector<std::string>{"reading waiting", "online stable 00123", "offline offline",
                                               "online stable 00123", "offline offline", "online stable 00123"}));
}

TEST_F(ScaleFixture, SilenceIsNeverShorterThanThreePolls) {
  ScaleConfig config = Config();
  // Three polls of 500 ms make 1500, more than the default silence, so the longer value is the one
  // in force.
  config.requestEveryMs = 500;
  Make(config);
  EXPECT_EQ(reader_->SilentAfterMs(), 1500);
  Send("00123");
  clock_.Advance(1499);
  EXPECT_EQ(reader_->Current().state, ReadingState::Stable);
  clock_.Advance(1);
  EXPECT_EQ(reader_->Current().state, ReadingState::Offline);
}

TEST_F(ScaleFixture, AStreamingScaleIsNeverPolled) {
  ScaleConfig config = Config();
  // A scale that sends by itself: no ENQ may go out, neither at the start nor by timer.
  config.request = false;
  Make(config);
  clock_.Advance(900);
  Send("00010");
  EXPECT_EQ(line_.Sent(), "");
  EXPECT_EQ(reader_->Current().state, ReadingState::Stable);
}

TEST_F(ScaleFixture, ALineNotThereYetIsOfflineUntilItOpens) {
  // Has to come before Make, so that Start finds the line closed.
  line_.NotThereYet();
  Make();
  EXPECT_EQ(reader_->Current().state, ReadingState::Offline);
  line_.ComeBack();
  EXPECT_EQ(reader_->Current().state, ReadingState::Waiting);
  // The first request goes out on opening, not at the next interval.
  EXPECT_EQ(line_.Sent(), "ENQ");
  EXPECT_EQ(reader_->Counters().reconnects, 0u) << "a first open is no reconnect";
}

TEST_F(ScaleFixture, CapturesOncePerItemPlaced) {
  // The frames come with no time between them, since the rule counts frames and not milliseconds.
  // The last three 00456 must be enough for a capture, so the default count may not be more than
  // three.
  Make();
  for (const char* field : {"IIIII", "00123", "00123", "00123", "00123", "00123", "00000", "00456", "00456", "00456",
                            "00456", "IIIII", "00456", "00456", "00456"})
    Send(field);
  std::vector<std::string> captured;
  // A capture is an event of its own, told besides the readings, so it is picked out by its kind.
  for (const ScaleEvent& event : events_)
    if (event.kind == EventKind::Captured) captured.push_back(event.reading.field);
  // 123 once; 456 once, and again only after the unstable reading in between.
  EXPECT_EQ(captured, (std::vector<std::string>{"00123", "00456", "00456"}));
  EXPECT_EQ(reader_->Counters().captured, 3u);
}

// The capture rule alone: fields in, the fields captured out.
struct CaptureCase {
  const char* name;
  // How many frames in a row make a stable weight.
  std::int32_t count;
  // How far apart the weights of one run may be, from the lowest to the highest.
  std::int32_t band;
  std::vector<std::string> fields;
  // The field of the frame that completes each run, not of the one that began it: 100, 102, 101
  // gives 101.
  std::vector<std::string> captured;
};

TEST(CaptureRule, Cases) {
  // In "the band holds across the whole run" 104 is 4 away from 100, so it starts a new run, and
  // the second 104 makes that run two frames long, one short. A run restarted from 102 would have
  // captured. After a capture the rule stays quiet while weights keep within the band of the
  // captured one: with a band of 3, 102 and 101 do not re-arm it after 100.
  const std::vector<CaptureCase> cases{
      {"zero is never captured", 3, 0, {"00000", "00000", "00000", "00000"}, {}},
      {"a run cut short is none", 3, 0, {"00100", "00100", "00101", "00101"}, {}},
      {"within the band is one run", 3, 2, {"00100", "00102", "00101"}, {"00101"}},
      {"the band holds across the whole run", 3, 2, {"00100", "00102", "00104", "00104"}, {}},
      {"the same weight held is captured once", 2, 0, {"00100", "00100", "00100", "00100", "00100"}, {"00100"}},
      {"a weight outside the band re-arms", 2, 0, {"00100", "00100", "00200", "00200"}, {"00100", "00200"}},
      {"a wobble inside the band does not", 2, 3, {"00100", "00100", "00102", "00102", "00101"}, {"00100"}},
      {"another state re-arms", 2, 0, {"00100", "00100", "IIIII", "00100", "00100"}, {"00100", "00100"}},
      {"negative re-arms", 1, 0, {"00100", "NNNNN", "00100"}, {"00100", "00100"}},
      {"one frame is enough when asked", 1, 0, {"00007"}, {"00007"}},
  };
  for (const CaptureCase& c : cases) {
    // A fresh rule for each case, as it remembers the run and the last capture.
    CaptureRule rule(c.count, c.band);
    std::vector<std::string> captured;
    for (const std::string& field : c.fields)
      if (rule.Take(*ReadingOfField(field))) captured.push_back(field);
    EXPECT_EQ(captured, c.captured) << c.name;
  }
}

TEST(ReadingJson, CarriesWeightOnlyWhenStableAndNoFieldWhenOffline) {
  test::FakeClock clock;
  Reading reading = *ReadingOfField("00123");
  reading.scale = "truck";
  reading.seq = 7;
  reading.time = {1'797'446'760'123, 0};
  // The age is taken from atNs and the time passed in, 250,000,000 ns or 250 ms, and does not
  // depend on the time of day in reading.time.
  reading.atNs = 0;
  EXPECT_EQ(ReadingJson(reading, 250'000'000),
            "{\"scale\": \"truck\", \"state\": \"stable\", \"field\": \"00123\", \"weight\": 123, \"seq\": 7, "
            "\"time\": \"2026-12-16T18:46:00.123+00:00\", \"age_ms\": 250}");
  // The field is shown as the scale sent it, but there is no number to go with it.
  Reading unstable = *ReadingOfField("IIIII");
  EXPECT_NE(ReadingJson(unstable, 0).find("\"state\": \"unstable\", \"field\": \"IIIII\", \"weight\": null"),
            std::string::npos);
  // The reading still holds the field 00123, so the JSON has to leave it out because of the state.
  reading.state = ReadingState::Offline;
  EXPECT_NE(ReadingJson(reading, 0).find("\"state\": \"offline\", \"field\": null, \"weight\": null, \"seq\": 7"),
            std::string::npos);
  // The event's kind comes first, ahead of the reading's own keys.
  EXPECT_EQ(EventJson({EventKind::Captured, *ReadingOfField("00001")}, 0).rfind("{\"event\": \"captured\", ", 0), 0u);
}

// The configuration file: what it reads, and each error with its line.
TEST(ServeConfig, ReadsEveryKeyWithByteOrderMarkAndCrlf) {
  // The byte order mark stands before the first line and must not become part of it. The text also
  // has CRLF line ends, spaces around an =, and a section name with a capital. "[Scale " and
  // "floor_2]" are one line: adjacent literals are joined.
  const std::string text =
      "\xEF\xBB\xBF# two scales\r\n[scale truck]\r\nport=/dev/ttyUSB0\r\nbaud = 4800\r\nparity=none\r\n"
      "request-every=100\r\nsilent-after=2000\r\nstable=5\r\nband=2\r\n\r\n[Scale "
      "floor_2]\r\nport=tcp://127.0.0.1:4001\r\n"
      "request=none\r\ndata-bits=7\r\nstop-bits=1\r\n";
  const ServeConfig config = ReadServeConfig("scales.ini", text);
  ASSERT_EQ(config.error, "");
  ASSERT_EQ(config.scales.size(), 2u);
  const ScaleConfig& truck = config.scales[0];
  EXPECT_EQ(truck.id, "truck");
  EXPECT_EQ(truck.port.device, "/dev/ttyUSB0");
  EXPECT_EQ(truck.settings.baudRate, 4800);
  EXPECT_EQ(truck.settings.parity, ParityValue::ptNONE);
  EXPECT_EQ(truck.requestEveryMs, 100);
  EXPECT_EQ(truck.silentAfterMs, 2000);
  EXPECT_EQ(truck.stable, 5);
  EXPECT_EQ(truck.band, 2);
  const ScaleConfig& floor = config.scales[1];
  EXPECT_EQ(floor.id, "floor_2");
  EXPECT_FALSE(floor.request);
  EXPECT_EQ(floor.settings.dataBits, DataBitsValue::db7BITS);
  // A key left out has its default, not the value the section before it set, which was 100.
  EXPECT_EQ(floor.requestEveryMs, kDefaultRequestEveryMs);
  EXPECT_EQ(floor.stable, kDefaultStableCount);
}

TEST(ServeConfig, EachProblemIsReportedWithItsFileAndLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[scale a]\nport=/dev/x\nspeed=9600\n", "s.ini:3: unknown key 'speed'"},
      {"[scale a]\nport=/dev/x\n[scale A]\nport=/dev/y\n", "s.ini:3: scale A is named twice (first at line 1)"},
      {"[scale a]\nport=/dev/x\nbaud=fast\n", "s.ini:3: invalid baud rate 'fast'"},
      {"[scale a]\nport=/dev/x\nrequest=sometimes\n", "s.ini:3: invalid request 'sometimes'"},
      {"[scale a]\nport=/dev/x\nrequest-every=0\n", "s.ini:3: invalid request-every '0'"},
      {"[scale a]\nport=udp://x:1\n", "s.ini:2: invalid port 'udp://x:1'"},
      {"[scale a]\nport=/dev/x\nport=/dev/y\n", "s.ini:3: port is set twice in [scale a]"},
      {"[scale a b]\nport=/dev/x\n", "s.ini:1: invalid scale ID 'a b'"},
      {"[scales]\n", "s.ini:1: unknown section '[scales]'"},
      {"port=/dev/x\n", "s.ini:1: a key before any [scale ID] section"},
      {"[scale a]\nport /dev/x\n", "s.ini:2: not a key=value line"},
      {"[scale a]\nbaud=9600\n", "s.ini:1: [scale a] has no port="},
      {"# nothing\n", "s.ini:0: no scale"},
  };
  for (const auto& c : cases) {
    const ServeConfig config = ReadServeConfig("s.ini", c.text);
    EXPECT_EQ(config.error.rfind(c.error, 0), 0u) << c.text << "\n -> " << config.error;
    // An error on a later line also discards the scales read before it.
    EXPECT_TRUE(config.scales.empty());
  }
}

TEST(ServeConfig, ScaleArgumentsAndIds) {
  std::string error;
  // The part before the = is the ID, the part after it the port.
  const auto scale = ParseScaleArgument("truck-1=COM3", error);
  ASSERT_TRUE(scale) << error;
  EXPECT_EQ(scale->id, "truck-1");
  EXPECT_EQ(scale->port.comNumber, 3);
  // The number is held in the port and in the line's settings, and the two have to agree.
  EXPECT_EQ(scale->settings.port, 3);
  // No =, an empty ID, a slash in the ID, an empty port, and a scheme that is not known.
  for (const char* bad : {"truck", "=COM1", "a/b=COM1", "t=", "t=udp://h:1"}) {
    // Cleared so that a message left from the case before cannot pass for this one's.
    error.clear();
    EXPECT_FALSE(ParseScaleArgument(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  // Both sides of the limit: one character too many is reported, the longest allowed is not.
  EXPECT_TRUE(ScaleIdError(std::string(kMaxScaleIdLength + 1, 'a')));
  EXPECT_FALSE(ScaleIdError(std::string(kMaxScaleIdLength, 'a')));
}

TEST(RequestHead, EndsAtTheBlankLineAndReadsHeadersByName) {
  // The bytes after the blank line stand for what a client may send along with its request; they
  // belong to whatever is read next.
  const std::string bytes = "GET /api/ws?scale=a HTTP/1.1\r\nHost: 127.0.0.1:8405\r\nUpgrade:  websocket \r\n\r\nNEXT";
  // An offset just past the blank line, so the head is everything before it and "NEXT" starts
  // there.
  const auto end = RequestHeadEnd(bytes);
  ASSERT_TRUE(end);
  EXPECT_EQ(bytes.substr(*end), "NEXT");
  // The last header's line end alone does not end the head: more bytes have to come.
  EXPECT_FALSE(RequestHeadEnd("GET / HTTP/1.1\r\nHost: x\r\n"));
  std::string error;
  const auto head = ParseRequestHead(bytes.substr(0, *end), error);
  ASSERT_TRUE(head) << error;
  EXPECT_EQ(head->method, "GET");
  EXPECT_EQ(head->Path(), "/api/ws");
  EXPECT_EQ(head->Query(), "scale=a");
  // Found whatever the case of its name, with the spaces around the value taken off.
  EXPECT_EQ(head->Header("upgrade"), "websocket");
  EXPECT_EQ(head->Header("host"), "127.0.0.1:8405");
  // A header that was not sent is told apart from one with an empty value.
  EXPECT_FALSE(head->Header("origin"));
  // Among these, Host and host are one header given twice, which is refused and not settled in
  // favour of either. So are control characters, an empty name and a request line without exactly
  // three parts.
  for (const char* bad :
       {"GET /\r\n\r\n", "GET / HTTP/1.1 x\r\n\r\n", "G(T / HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\nno colon\r\n\r\n",
        "GET / HTTP/1.1\r\n: empty\r\n\r\n", "\r\n\r\n", "GET /\x01 HTTP/1.1\r\n\r\n", "GET / FTP/1.0\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", "GET / HTTP/1.1\r\nX: a\x01b\r\n\r\n"}) {
    error.clear();
    EXPECT_FALSE(ParseRequestHead(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  // A list header's items, each trimmed, in any case; never a part of one.
  for (const char* list : {"Upgrade", "keep-alive, upgrade", " keep-alive ,\tUPGRADE\t", ",upgrade,"})
    EXPECT_TRUE(ListHasToken(list, "upgrade")) << list;
  // Commas alone separate items, so "keep-alive upgrade" is one item and not the token, and
  // "upgrades" merely begins with it.
  for (const char* list : {"", "keep-alive", "upgrades", "keep-alive upgrade", "up grade"})
    EXPECT_FALSE(ListHasToken(list, "upgrade")) << list;
}

TEST(Query, WeightAndStreamParameters) {
  std::string error;
  auto wait = ParseWeightQuery("stable=1&timeout=2500", error);
  ASSERT_TRUE(wait) << error;
  EXPECT_TRUE(wait->stable);
  EXPECT_EQ(wait->timeoutMs, 2500);
  // No query is a good one and gives the defaults.
  wait = ParseWeightQuery("", error);
  ASSERT_TRUE(wait);
  EXPECT_FALSE(wait->stable);
  EXPECT_EQ(wait->timeoutMs, kDefaultWaitMs);
  // 0 and 60001 lie outside the range, and 1e3 is refused because the number is digits alone. In
  // the last, %31%30 would decode to 10, but the lone % after it spoils the whole value.
  for (const char* bad : {"stable=2", "timeout=0", "timeout=60001", "timeout=1e3", "timeout=", "other=1", "stable=%zz",
                          "timeout=%31%30%"}) {
    error.clear();
    EXPECT_FALSE(ParseWeightQuery(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  // %5F is an escaped underscore; the value is decoded before it is returned.
  EXPECT_EQ(ParseStreamQuery("scale=floor%5F2", error), "floor_2");
  // An empty result means that no scale was named. It is still a result, unlike the refusal of the
  // unknown parameter below.
  EXPECT_EQ(ParseStreamQuery("", error), "");
  EXPECT_FALSE(ParseStreamQuery("scales=a", error));
  EXPECT_TRUE(CheckNoQuery("", error));
  EXPECT_FALSE(CheckNoQuery("x=1", error));
  std::string many;
  // Seventeen pairs of one name, with an & left at the end; ParseQuery has to refuse them itself.
  for (int i = 0; i < 17; ++i) many += "a=1&";
  EXPECT_FALSE(ParseQuery(many, error));
}

TEST(Guards, HostTokenAndSecretComparison) {
  for (const char* host : {"127.0.0.1:8405", "localhost:8405", "LOCALHOST", "127.0.0.1"})
    EXPECT_TRUE(LoopbackHostAllowed(host, "127.0.0.1", 8405)) << host;
  for (const char* host : {"evil.example:8405", "127.0.0.1:8406", "127.0.0.1.evil.example", "", "[::1]:8405"})
    EXPECT_FALSE(LoopbackHostAllowed(host, "127.0.0.1", 8405)) << host;
  // The Host header has an IPv6 address in brackets, the listening address is given without them.
  EXPECT_TRUE(LoopbackHostAllowed("[::1]:8405", "::1", 8405));
  EXPECT_EQ(BearerToken("Bearer abc"), "abc");
  // The scheme may be in any case, and the spaces around the token are not part of it.
  EXPECT_EQ(BearerToken("bearer  abc "), "abc");
  EXPECT_FALSE(BearerToken("Basic abc"));
  EXPECT_TRUE(SameSecret("secret", "secret"));
  EXPECT_FALSE(SameSecret("secret", "secreT"));
  // Begins with the whole of the other, so the lengths have to count too.
  EXPECT_FALSE(SameSecret("secret", "secret2"));
  EXPECT_FALSE(SameSecret("", "x"));
}

}  // namespace
}  // namespace p05a

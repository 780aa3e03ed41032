// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The output queue on a real pipe in one process: a pipe nobody reads, one read slowly, one whose
// reader has gone. Every wait is bounded; a call that should never wait runs beside the test, so
// that waiting fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/output_queue.h"

using namespace std::chrono_literals;

namespace p05a {
namespace {

constexpr auto kBound = 10s;

class Pipe {
 public:
  Pipe() {
    // A closed reader must come back as an error, as it does in the program.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    reader_ = fds[0];
    writer_ = fds[1];
    ::fcntl(reader_, F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    CloseReader();
    if (writer_ >= 0) ::close(writer_);
  }
  int Writer() const { return writer_; }
  bool Valid() const { return writer_ >= 0; }
  void CloseReader() {
    if (reader_ >= 0) ::close(reader_);
    reader_ = -1;
  }
  // Writes from this side until the pipe is full, so the next write through the queue is stuck.
  void Fill() {
    ::fcntl(writer_, F_SETFL, O_NONBLOCK);
    const std::string block(4096, '.');
    while (::write(writer_, block.data(), block.size()) > 0) {
    }
    ::fcntl(writer_, F_SETFL, 0);
    filler_ = Waiting();
  }
  std::size_t Waiting() const {
    int count = 0;
    ::ioctl(reader_, FIONREAD, &count);
    return static_cast<std::size_t>(count);
  }
  // Within a page of its capacity: small writes leave the last page a little short.
  bool NearlyFull() const { return Waiting() + 4096 >= static_cast<std::size_t>(::fcntl(reader_, F_GETPIPE_SZ)); }
  // Up to count bytes that are there now.
  std::string Take(std::size_t count = 1 << 20) {
    std::string bytes(count, '\0');
    const ssize_t got = ::read(reader_, bytes.data(), count);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }
  // What came through the queue, the filler skipped: reads until it ends with last. Never reads
  // past it, as long as last is what the queue wrote last.
  std::string TakeUntil(const std::string& last) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline) {
      bytes += Take();
      const std::size_t skipped = std::min(filler_, bytes.size());
      bytes.erase(0, skipped);
      filler_ -= skipped;
      if (bytes.size() >= last.size() && bytes.compare(bytes.size() - last.size(), last.size(), last) == 0) break;
      std::this_thread::sleep_for(1ms);
    }
    return bytes;
  }

 private:
  int reader_ = -1;
  int writer_ = -1;
  std::size_t filler_ = 0;
};

std::string Line(int n) { return "line " + std::to_string(n) + "\n"; }

// Runs what must not wait beside the test; true when it came back within the bound.
template <typename Call>
bool ComesBack(Call call) {
  auto done = std::async(std::launch::async, call);
  return done.wait_for(kBound) == std::future_status::ready;
}

// Posts far more lines than the queue holds, beside the test: the lines it took, in order, and how
// many it refused.
struct Posts {
  std::string taken;
  std::size_t refused = 0;
  bool cameBack = false;
};

Posts PostManyLines(OutputQueue& queue) {
  Posts posts;
  posts.cameBack = ComesBack([&] {
    for (int n = 0; n < 5000; ++n) {
      if (queue.Post(Line(n))) posts.taken += Line(n);
      else ++posts.refused;
    }
  });
  return posts;
}

// The scale's log: a post never waits, what does not fit is dropped and counted, and once the
// output is read again the posts that were taken arrive whole and in order, later ones too.
TEST(OutputQueue, PostsNeverWaitAndWhatFitArrivesInOrderOnceTheOutputIsRead) {
  Pipe pipe;
  ASSERT_TRUE(pipe.Valid());
  pipe.Fill();
  OutputQueue queue(DescriptorSink(pipe.Writer()), 4096);
  const auto [taken, refused, cameBack] = PostManyLines(queue);
  ASSERT_TRUE(cameBack);
  ASSERT_GT(refused, 0u);
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(pipe.TakeUntil(taken), taken);
  // Delivery resumes: a post after the read arrives next.
  EXPECT_TRUE(queue.Post("after the drops\n"));
  EXPECT_EQ(pipe.TakeUntil("after the drops\n"), "after the drops\n");
  EXPECT_EQ(queue.Finish(kBound), refused);
}

// Standard error's messages: what was dropped is said in its place, once the output has room for
// the notice and the next text, and at the end when nothing came after the drops.
TEST(OutputQueue, DroppedTextsAreSaidInTheirPlaceOnceThereIsRoomOrAtTheEnd) {
  const auto notice = [](std::size_t dropped) { return "dropped " + std::to_string(dropped) + "\n"; };
  for (const bool textAfterTheDrops : {true, false}) {
    SCOPED_TRACE(textAfterTheDrops ? "a text after the drops" : "nothing after the drops");
    Pipe pipe;
    ASSERT_TRUE(pipe.Valid());
    pipe.Fill();
    OutputQueue queue(DescriptorSink(pipe.Writer()), 4096);
    queue.SayDropped(notice);
    const auto [taken, refused, cameBack] = PostManyLines(queue);
    ASSERT_TRUE(cameBack);
    ASSERT_GT(refused, 0u);
    ASSERT_TRUE(taken.find(Line(4999)) == std::string::npos);
    const std::string said = notice(refused);
    if (textAfterTheDrops) {
      // Read while nothing is posted: the notice waits for the next text, and goes before it.
      EXPECT_EQ(pipe.TakeUntil(taken), taken);
      EXPECT_TRUE(queue.Post("after the drops\n"));
      EXPECT_EQ(pipe.TakeUntil("after the drops\n"), said + "after the drops\n");
      EXPECT_EQ(queue.Finish(kBound), refused);
    } else {
      std::size_t unwritten = 0;
      auto end = std::async(std::launch::async, [&] { unwritten = queue.Finish(kBound); });
      EXPECT_EQ(pipe.TakeUntil(said), taken + said);
      ASSERT_EQ(end.wait_for(kBound), std::future_status::ready);
      EXPECT_EQ(unwritten, refused);
    }
  }
}

// read's records: a write waits for room instead of dropping, so a slow reader loses nothing.
TEST(OutputQueue, WritesWaitForASlowReaderAndLoseNothing) {
  Pipe pipe;
  ASSERT_TRUE(pipe.Valid());
  OutputQueue queue(DescriptorSink(pipe.Writer()), 256);
  constexpr int kLines = 20000;  // about 220 KB: far more than the pipe and the queue hold
  std::string expected;
  for (int n = 0; n < kLines; ++n) expected += Line(n);
  auto writer = std::async(std::launch::async, [&] {
    for (int n = 0; n < kLines; ++n) queue.Write(Line(n));
  });
  // Nothing is read until the pipe is full: the writes are held, not done.
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!pipe.NearlyFull() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(pipe.NearlyFull());
  EXPECT_NE(writer.wait_for(0s), std::future_status::ready);
  std::string got;
  while (got.size() < expected.size() && std::chrono::steady_clock::now() < deadline + kBound) {
    if (const std::string bytes = pipe.Take(512); !bytes.empty()) got += bytes;
    else std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(writer.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(queue.Finish(kBound), 0u);
}

// An output that takes nothing: a write that waits for room stops waiting when told (a signal
// came), and the end gives up and counts the text being written and those waiting.
TEST(OutputQueue, OnAnOutputThatTakesNothingWaitingStopsWhenToldAndTheEndCountsWhatWaits) {
  Pipe pipe;
  ASSERT_TRUE(pipe.Valid());
  pipe.Fill();
  auto queue = std::make_unique<OutputQueue>(DescriptorSink(pipe.Writer()), 16);
  queue->Write("stuck in the pipe\n");
  queue->Write("waits in the queue\n");
  auto third = std::async(std::launch::async, [&] { queue->Write("waits for room\n"); });
  queue->StopWaiting();
  ASSERT_EQ(third.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(ComesBack([&] { queue->WaitWritten(50ms); }));
  std::size_t unwritten = 0;
  EXPECT_TRUE(ComesBack([&] { unwritten = queue->Finish(100ms); }));
  EXPECT_EQ(unwritten, 3u);
  // Read now, the write that was stuck ends, and nothing follows it.
  EXPECT_EQ(pipe.TakeUntil("stuck in the pipe\n"), "stuck in the pipe\n");
  queue.reset();
  EXPECT_EQ(pipe.Take(), "");
}

// A reader that has gone (a closed pipe): said once, and from then on nothing waits or counts.
TEST(OutputQueue, AClosedOutputIsSaidOnceAndThenNothingWaits) {
  Pipe pipe;
  ASSERT_TRUE(pipe.Valid());
  OutputQueue queue(DescriptorSink(pipe.Writer()), 16);
  std::atomic<int> closed{0};
  queue.OnClosed([&] { ++closed; });
  pipe.CloseReader();
  EXPECT_TRUE(ComesBack([&] {
    for (int n = 0; n < 1000; ++n) queue.Write(Line(n));
    queue.WaitWritten(kBound);
  }));
  EXPECT_EQ(closed, 1);
  int late = 0;
  queue.OnClosed([&] { ++late; });
  EXPECT_EQ(late, 1) << "told at once, once closed";
  EXPECT_EQ(queue.Finish(kBound), 0u);
}

}  // namespace
}  // namespace p05a

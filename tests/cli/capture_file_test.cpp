// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The monitor's capture file in one process, on Linux: a FIFO with and without its reader, a
// reader that leaves, a device that is always full. Opening never waits; a write that fails is
// said once with its reason, and the chunks it cost are counted exactly.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/capture_file.h"
#include "cli/pcapng_writer.h"

namespace p05a {
namespace {

using namespace std::chrono_literals;

// What the file says, from whichever thread says it.
class Said {
 public:
  std::function<void(const QString&)> Say() {
    return [this](const QString& message) {
      const std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(message.toStdString());
    };
  }
  std::vector<std::string> Messages() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

// The blocks of a capture with count chunks, as the monitor hands them over.
std::vector<std::string> Blocks(int count) {
  std::vector<std::string> blocks;
  PcapngWriter writer([&](std::string block) { blocks.push_back(std::move(block)); });
  writer.Begin();
  for (int n = 0; n < count; ++n)
    writer.Write(Chunk{n % 2 ? Direction::FromScale : Direction::ToScale, 1'797'446'760'000'000 + n, "ENQ"});
  return blocks;
}

std::string Joined(const std::vector<std::string>& blocks, std::size_t count) {
  std::string all;
  for (std::size_t n = 0; n < count; ++n) all += blocks[n];
  return all;
}

// Reads from a non-blocking descriptor until bytes have come, or ten seconds pass.
std::string ReadUntil(int fd, std::size_t bytes) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (got.size() < bytes && std::chrono::steady_clock::now() < deadline) {
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) got.append(buffer, static_cast<std::size_t>(count));
    else std::this_thread::sleep_for(1ms);
  }
  return got;
}

class CaptureFifo : public ::testing::Test {
 protected:
  void SetUp() override {
    // A reader gone must come back as an error, as it does in the program.
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(folder.isValid());
    ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
  }
  int OpenReader() { return ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

  QTemporaryDir folder;
  QString path = folder.filePath(QStringLiteral("cap.fifo"));
  Said said;
};

// With nobody reading the FIFO, opening it would wait for a reader: it is refused at once. With
// its reader there first, it is written into, needing no --force, and every chunk arrives.
TEST_F(CaptureFifo, WithNoReaderIsRefusedAtOnceAndWithItsReaderFirstGetsEveryChunk) {
  CaptureFile refused(said.Say());
  EXPECT_EQ(refused.Open(path, false).toStdString(),
            "--capture " + path.toStdString() + ": a FIFO that nobody reads yet; start its reader first");
  const int reader = OpenReader();
  ASSERT_GE(reader, 0);
  CaptureFile capture(said.Say());
  ASSERT_EQ(capture.Open(path, false), QString());
  const std::vector<std::string> blocks = Blocks(50);
  for (const std::string& block : blocks) EXPECT_TRUE(capture.Post(block));
  const std::string all = Joined(blocks, blocks.size());
  EXPECT_EQ(ReadUntil(reader, all.size()), all);
  EXPECT_EQ(capture.Finish(), 0u);
  capture.RemoveIfUnused();
  struct stat info {};
  EXPECT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0) << "the FIFO is not the capture's to remove";
  EXPECT_TRUE(said.Messages().empty());
  ::close(reader);
}

// The FIFO's reader leaves (the viewer was closed) after two chunks: said once, with why, and the
// end counts the 198 chunks that did not reach it, none of them as not kept up with.
TEST_F(CaptureFifo, AReaderThatLeavesIsSaidOnceAndTheChunksLostAreCountedExactly) {
  const int reader = OpenReader();
  ASSERT_GE(reader, 0);
  CaptureFile capture(said.Say());
  ASSERT_EQ(capture.Open(path, true), QString());
  const std::vector<std::string> blocks = Blocks(200);
  // The section, its interfaces and two chunks, read before the reader leaves.
  const std::size_t firstBlocks = blocks.size() - 200 + 2;
  for (std::size_t n = 0; n < firstBlocks; ++n) capture.Post(blocks[n]);
  const std::string first = Joined(blocks, firstBlocks);
  ASSERT_EQ(ReadUntil(reader, first.size()), first);
  ::close(reader);
  for (std::size_t n = firstBlocks; n < blocks.size(); ++n) capture.Post(blocks[n]);
  EXPECT_EQ(capture.Finish(), 0u);
  EXPECT_EQ(said.Messages(), (std::vector<std::string>{
                                 "--capture " + path.toStdString() + ": its reader has gone; the capture ends here",
                                 "the capture misses 198 chunks after its write failed"}));
}

// A device that is always full, as a full disk: no --force for a device, the reason said once,
// and exactly the chunks handed over counted, not the file's own blocks.
TEST(CaptureFile, AFullDeviceIsSaidOnceWithItsReasonAndEveryChunkCounted) {
  Said said;
  CaptureFile capture(said.Say());
  ASSERT_EQ(capture.Open(QStringLiteral("/dev/full"), false), QString());
  for (const std::string& block : Blocks(100)) capture.Post(block);
  EXPECT_EQ(capture.Finish(), 0u);
  EXPECT_EQ(said.Messages(), (std::vector<std::string>{
                                 "--capture /dev/full: cannot write: No space left on device; the capture ends here",
                                 "the capture misses 100 chunks after its write failed"}));
}

}  // namespace
}  // namespace p05a

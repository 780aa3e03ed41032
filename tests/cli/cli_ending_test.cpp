// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// How p05a ends and how it meets an output that does not keep up, on Linux: a closed terminal
// (SIGHUP), a reader that stops ("| head -1"), a log nobody reads, a slow reader of records. The
// program's standard output is a pipe the test holds and reads only when it chooses (QProcess
// would read it for us); its line is a pty of its own, reached at its link.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tests/cli/cli_process.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/line_end.h"
#include "tests/support/pty_pair.h"

using p05a::test::Framed;

using p05a::test::kWaitMs;
using p05a::test::LineEnd;
using p05a::test::WaitUntil;

namespace {

// Where the program's standard error goes: read by the test as it comes, or into the same pipe as
// standard output (2>&1).
enum class Errors { Apart, IntoThePipe };

class HeldOutputProcess {
 public:
  explicit HeldOutputProcess(const QStringList& arguments, Errors errors = Errors::Apart) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    reader_ = fds[0];
    ::fcntl(reader_, F_SETFL, O_NONBLOCK);
    process_.setProgram(QStringLiteral(P05A_PROGRAM));
    process_.setArguments(arguments);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setChildProcessModifier([writer = fds[1], errors] {
      ::dup2(writer, STDOUT_FILENO);
      if (errors == Errors::IntoThePipe) ::dup2(writer, STDERR_FILENO);
    });
    process_.start();
    process_.waitForStarted(kWaitMs);
    ::close(fds[1]);
  }
  ~HeldOutputProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(kWaitMs);
    }
    StopReading();
  }
  QString Errors() {
    errors_ += process_.readAllStandardError();
    return QString::fromUtf8(errors_);
  }
  bool WaitForErrors(const QString& text, int timeoutMs = kWaitMs) {
    return WaitUntil([&] { return Errors().contains(text) || !Running(); }, timeoutMs) && Errors().contains(text);
  }
  bool Running() const { return process_.state() != QProcess::NotRunning; }
  bool WaitForExit() {
    const bool ended = WaitUntil([&] { return !Running(); });
    Errors();
    return ended;
  }
  int ExitCode() const { return process_.exitCode(); }
  void Signal(int signalNumber) { ::kill(static_cast<pid_t>(process_.processId()), signalNumber); }
  // Up to count bytes of standard output that are there now.
  std::string Take(std::size_t count = 65536) {
    std::string bytes(count, '\0');
    const ssize_t got = ::read(reader_, bytes.data(), count);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }
  // Everything until the program has ended and its pipe is empty.
  std::string TakeToTheEnd() {
    std::string bytes;
    WaitUntil(
        [&] {
          const std::string got = Take();
          bytes += got;
          return got.empty() && !Running();
        },
        60000);
    return bytes;
  }
  // Within a page of its capacity: small writes leave the last page a little short.
  bool OutputNearlyFull() const {
    int waiting = 0;
    ::ioctl(reader_, FIONREAD, &waiting);
    return waiting + 4096 >= ::fcntl(reader_, F_GETPIPE_SZ);
  }
  // The reader of standard output goes away, as "head -1" does after its line.
  void StopReading() {
    if (reader_ >= 0) ::close(reader_);
    reader_ = -1;
  }

 private:
  QProcess process_;
  int reader_ = -1;
  QByteArray errors_;
};

// The far end of the program's own pty, opened at its link once the program has made it.
bool OpenAtLink(LineEnd& line, HeldOutputProcess& program, const QString& link) {
  return program.WaitForErrors(QStringLiteral(" is a pseudo-terminal at /dev/pts/")) && line.Open(link);
}

bool LinkGone(const QString& link) { return !QFileInfo(link).isSymLink() && !QFileInfo::exists(link); }

const std::string kFrame1 = Framed("00001");

enum class Ending { Signal, ReaderStops };

struct EndingCase {
  const char* name;
  QStringList arguments;  // after "--pty LINK"
  Ending ending;
  int signalNumber = SIGHUP;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class EndsCleanly : public ::testing::TestWithParam<EndingCase> {};

// A closed terminal, any other signal sent to end the program, or a reader that stopped is a clean
// end: status 0, the port closed and its link gone, so the next run may take the same name.
TEST_P(EndsCleanly, WithStatus0AndTheLinkGone) {
  const EndingCase& c = GetParam();
  QTemporaryDir folder;
  const QString link = folder.filePath("line");
  HeldOutputProcess program(QStringList{c.arguments.first(), "--pty", link} + c.arguments.mid(1));
  LineEnd line;
  ASSERT_TRUE(OpenAtLink(line, program, link)) << program.Errors().toStdString();
  // The reader prints a record for each frame; the scale a line for each frame it sends.
  const bool reads = c.arguments.first() == "read";
  if (reads) line.Offer(kFrame1);
  std::string output;
  ASSERT_TRUE(WaitUntil([&] {
    line.TakeArrived();
    output += program.Take();
    return output.find('\n') != std::string::npos;
  })) << program.Errors().toStdString();
  if (c.ending == Ending::Signal) {
    program.Signal(c.signalNumber);
  } else {
    program.StopReading();
    if (reads) line.Offer(kFrame1);
  }
  ASSERT_TRUE(WaitUntil([&] {
    line.TakeArrived();
    return !program.Running();
  }));
  EXPECT_EQ(program.ExitCode(), 0) << program.Errors().toStdString();
  EXPECT_TRUE(LinkGone(link));
  // A reader that stopped chose to: what it did not take is not reported as lost.
  EXPECT_FALSE(program.Errors().contains("dropped")) << program.Errors().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndsCleanly,
    ::testing::Values(
        EndingCase{"ScaleOnSighup", {"scale", "--every", "20", "--weight", "1"}, Ending::Signal},
        EndingCase{"ReadOnSighup", {"read", "--no-enq"}, Ending::Signal},
        EndingCase{"ScaleOnSigusr1", {"scale", "--every", "20", "--weight", "1"}, Ending::Signal, SIGUSR1},
        EndingCase{"ReadOnSigusr2", {"read", "--no-enq"}, Ending::Signal, SIGUSR2},
        EndingCase{"ScaleOnSigquit", {"scale", "--every", "20", "--weight", "1"}, Ending::Signal, SIGQUIT},
        EndingCase{"ReadOnSigalrm", {"read", "--no-enq"}, Ending::Signal, SIGALRM},
        EndingCase{"ScaleWhoseReaderStopped", {"scale", "--every", "20", "--weight", "1"}, Ending::ReaderStops},
        EndingCase{"ReadWhoseReaderStopped", {"read", "--no-enq"}, Ending::ReaderStops}),
    [](const auto& info) { return std::string(info.param.name); });

// The line comes first: a log nobody reads fills the pipe, then the scale's bound, and the scale
// goes on sending; it says once that lines are dropped, and at the end how many.
TEST(UnreadOutput, AScaleWhoseLogNobodyReadsGoesOnSending) {
  QTemporaryDir folder;
  const QString link = folder.filePath("line");
  HeldOutputProcess scale({"scale", "--pty", link, "--every", "1", "--weight", "9"});
  LineEnd line;
  ASSERT_TRUE(OpenAtLink(line, scale, link)) << scale.Errors().toStdString();
  // A pipe and the bound behind it fill in seconds at a frame a millisecond; slower on a loaded
  // machine, so the wait is long. The line is read meanwhile, as a reader under test would.
  ASSERT_TRUE(WaitUntil(
      [&] {
        line.TakeArrived();
        return scale.Errors().contains("log lines are being dropped") || !scale.Running();
      },
      60000))
      << scale.Errors().toStdString();
  ASSERT_TRUE(scale.Running()) << scale.Errors().toStdString();
  EXPECT_TRUE(scale.OutputNearlyFull());
  // A hundred frames more, well past the full pipe.
  std::string frames;
  EXPECT_TRUE(WaitUntil([&] {
    frames += line.TakeArrived();
    return frames.size() >= 100 * kFrame1.size();
  })) << frames.size()
      << " bytes";
  EXPECT_NE(frames.find(Framed("00009")), std::string::npos);
  scale.Signal(SIGTERM);
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0);
  EXPECT_TRUE(LinkGone(link));
  const QString errors = scale.Errors();
  EXPECT_EQ(errors.count("standard output does not keep up: log lines are being dropped"), 1) << errors.toStdString();
  const QRegularExpression count("p05a: \\d+ lines were dropped: standard output did not take them\\n$");
  EXPECT_TRUE(errors.contains(count)) << errors.toStdString();
}

// `2>&1 | (sleep 30; cat)`: standard error in the same pipe nobody reads. The scale's notice that
// it drops log lines finds the pipe full; it waits on a thread of its own, and the scale goes on
// sending. A signal ends it without the pipe being read, in the end's bounded time.
TEST(UnreadOutput, AScaleWhoseBothOutputsNobodyReadsGoesOnSendingAndEndsOnSigint) {
  QTemporaryDir folder;
  const QString link = folder.filePath("line");
  HeldOutputProcess scale({"scale", "--pty", link, "--every", "1", "--weight", "9"}, Errors::IntoThePipe);
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo(link).isSymLink() || !scale.Running(); }));
  LineEnd line;
  ASSERT_TRUE(line.Open(link));
  std::string frames;
  ASSERT_TRUE(WaitUntil(
      [&] {
        frames += line.TakeArrived();
        return scale.OutputNearlyFull() || !scale.Running();
      },
      60000));
  ASSERT_TRUE(scale.Running());
  // Past the full pipe, more log lines than the scale's bound holds (about 45 bytes each): the
  // notice that they are dropped has been given by then, and nothing took it.
  frames.clear();
  constexpr std::size_t kFrames = 8000;
  EXPECT_TRUE(WaitUntil(
      [&] {
        frames += line.TakeArrived();
        return frames.size() >= kFrames * kFrame1.size() || !scale.Running();
      },
      120000))
      << frames.size() / kFrame1.size() << " frames after the pipe was full";
  EXPECT_NE(frames.find(Framed("00009")), std::string::npos);
  scale.Signal(SIGINT);
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0);
  EXPECT_TRUE(LinkGone(link));
}

// The monitor with both outputs in one pipe nobody reads: every frame still reaches the program
// on --pty; once the pipe is read, the monitor has said that it drops records, and at the end
// how many.
TEST(UnreadOutput, AMonitorWhoseBothOutputsNobodyReadsForwardsEveryFrameAndSaysTheCountsWhenRead) {
  QTemporaryDir folder;
  const QString app = folder.filePath("app");
  p05a::test::PtyPair scale;
  HeldOutputProcess monitor(
      {"monitor", "--port", QString::fromStdString(scale.SlavePath()), "--pty", app, "--format", "jsonl"},
      Errors::IntoThePipe);
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo(app).isSymLink() || !monitor.Running(); }));
  LineEnd line;
  ASSERT_TRUE(line.Open(app));
  // Ten frames at a time, each ten through before the next: a record of a few hundred bytes each.
  std::string ten;
  for (int n = 0; n < 10; ++n) ten += kFrame1;
  int frames = 0;
  std::string received;
  const auto exchange = [&] {
    scale.Write(ten);
    received += line.Read(ten.size(), std::chrono::milliseconds(kWaitMs));
    frames += 10;
  };
  while (frames < 50000 && !monitor.OutputNearlyFull()) exchange();
  ASSERT_TRUE(monitor.OutputNearlyFull());
  // Past the full pipe, far more records than the monitor's bound holds.
  for (int more = 0; more < 500; ++more) exchange();
  std::string expected;
  for (int i = 0; i < frames; ++i) expected += kFrame1;
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
  monitor.Signal(SIGTERM);
  const QString output = QString::fromStdString(monitor.TakeToTheEnd());
  EXPECT_FALSE(monitor.Running());
  EXPECT_EQ(monitor.ExitCode(), 0);
  EXPECT_EQ(output.count("p05a: standard output does not keep up: records are being dropped\n"), 1);
  EXPECT_TRUE(
      output.contains(QRegularExpression("\np05a: \\d+ lines were dropped: standard output did not take them\n$")))
      << output.right(2000).toStdString();
}

// Standard error's own bound: messages past it are dropped, never waited for, and their number
// is said in their place once the pipe is read. Every request before a weight is a message. (The
// exact count in every case is the output queue's own test.)
TEST(UnreadOutput, MessagesPastStandardErrorsBoundAreCountedAndSaidOnceRead) {
  QTemporaryDir folder;
  const QString link = folder.filePath("line");
  HeldOutputProcess scale({"scale", "--pty", link, "--on-request"}, Errors::IntoThePipe);
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo(link).isSymLink() || !scale.Running(); }));
  LineEnd line;
  ASSERT_TRUE(line.Open(link));
  // Far more than the pipe and the bound hold (46 bytes a message); the line takes them all while
  // nobody reads the pipe, so the scale heard them.
  constexpr int kRequests = 20000;
  std::string requests;
  for (int n = 0; n < kRequests; ++n) requests += "ENQ";
  ASSERT_TRUE(line.Write(requests));
  scale.Signal(SIGTERM);
  const QString output = QString::fromStdString(scale.TakeToTheEnd());
  EXPECT_FALSE(scale.Running());
  EXPECT_EQ(scale.ExitCode(), 0);
  const int said = static_cast<int>(output.count("p05a: request left unanswered: no weight yet\n"));
  int dropped = 0;
  const QRegularExpression count("p05a: (\\d+) messages were dropped: standard error did not take them\n");
  for (auto match = count.globalMatch(output); match.hasNext();) dropped += match.next().captured(1).toInt();
  EXPECT_GT(dropped, 0) << output.right(500).toStdString();
  EXPECT_GT(said, 0);
  // No request is said or counted twice; those still on their way at the signal were not heard.
  EXPECT_LE(said + dropped, kRequests);
}

// read's records are its product: a slow reader of them holds read back, and none is lost.
TEST(UnreadOutput, ReadWaitsForASlowReaderOfItsRecordsAndLosesNone) {
  QTemporaryDir folder;
  const QString link = folder.filePath("line");
  HeldOutputProcess read({"read", "--pty", link, "--no-enq"});
  LineEnd line;
  ASSERT_TRUE(OpenAtLink(line, read, link)) << read.Errors().toStdString();
  // Far more records than the pipe and read's bound hold together (about 45 bytes a record).
  constexpr int kFrames = 12000;
  std::string pending;
  for (int n = 0; n < kFrames; ++n) pending += kFrame1;
  std::string output;
  bool held = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::size_t taken = line.Offer(std::string_view(pending).substr(0, 4096));
        pending.erase(0, taken);
        // Slow: a little at a time, and only when the line has to wait. The pipe frees a page only
        // once it is read whole, so how full it looks in bytes cannot say when read is held.
        if (taken == 0 && !pending.empty()) {
          held = held || read.OutputNearlyFull();
          output += read.Take(1024);
        } else if (pending.empty()) {
          output += read.Take();
        }
        return std::count(output.begin(), output.end(), '\n') >= kFrames || !read.Running();
      },
      60000))
      << output.size() << " bytes of records; " << read.Errors().toStdString();
  EXPECT_TRUE(held) << "the line never had to wait for read";
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), kFrames);
  read.Signal(SIGTERM);
  ASSERT_TRUE(read.WaitForExit());
  EXPECT_EQ(read.ExitCode(), 0);
  EXPECT_FALSE(read.Errors().contains("dropped")) << read.Errors().toStdString();
}

// An output that takes nothing holds read back, but not its end: a signal still ends it, with the
// port closed. (That what could not be written is counted is the scale's case above: there the
// bound is certainly full at the end.)
TEST(UnreadOutput, AReadHeldByAnOutputThatTakesNothingStillEndsOnSigterm) {
  QTemporaryDir folder;
  const QString link = folder.filePath("line");
  HeldOutputProcess read({"read", "--pty", link, "--no-enq"});
  LineEnd line;
  ASSERT_TRUE(OpenAtLink(line, read, link)) << read.Errors().toStdString();
  // Frames until the line takes no more while the pipe is full: read is held by its output.
  const std::string frames = [] {
    std::string many;
    for (int n = 0; n < 500; ++n) many += kFrame1;
    return many;
  }();
  ASSERT_TRUE(WaitUntil([&] { return line.Offer(frames) == 0 && read.OutputNearlyFull(); }, 60000))
      << read.Errors().toStdString();
  read.Signal(SIGTERM);
  ASSERT_TRUE(read.WaitForExit()) << read.Errors().toStdString();
  EXPECT_EQ(read.ExitCode(), 0);
  EXPECT_TRUE(LinkGone(link));
}

}  // namespace

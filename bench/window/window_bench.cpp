// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The real windows over raw pseudo-terminals, timed from the other end of the line.
//
//   window_bench display [--frames N] [--seed S]   Pesolente: write at the far end -> field in RichEdit
//   window_bench send    [--frames N] [--seed S]   Pesoforja: click (release) on "&Enviar" -> 7th byte read at the far
//   end window_bench stream  [--seconds S]             Pesolente: frames as fast as the line takes them
//
// Each prints one JSON object on stdout; the measuring script turns it into the table.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "desktop/application.h"
#include "desktop/messages.h"
#include "desktop/win1252.h"
#include "reader/reader_window.h"
#include "simulator/pesoforja_frm.h"
#include "tests/support/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Options {
  int frames = 600;
  int seconds = 60;
  unsigned seed = 20240605;
};

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0) options.frames = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--seconds") == 0) options.seconds = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--seed") == 0) options.seed = static_cast<unsigned>(std::atol(argv[++i]));
  }
  return options;
}

// The GUI thread's own CPU time: a slow click whose CPU time is short was waiting (for the X
// server, for the machine), not working.
std::int64_t ThreadCpuNs() {
  timespec cpu{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  return static_cast<std::int64_t>(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
}

// Nearest-rank percentile of samples in milliseconds.
double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return NAN;
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

std::string Stats(const std::vector<double>& ms) {
  double sum = 0;
  for (double v : ms) sum += v;
  char text[256];
  std::snprintf(
      text, sizeof text,
      "\"samples\": %zu, \"min\": %.3f, \"mean\": %.3f, \"p50\": %.3f, \"p90\": %.3f, \"p99\": %.3f, \"max\": %.3f",
      ms.size(), ms.empty() ? NAN : *std::min_element(ms.begin(), ms.end()),
      ms.empty() ? NAN : sum / static_cast<double>(ms.size()), Percentile(ms, 50), Percentile(ms, 90),
      Percentile(ms, 99), ms.empty() ? NAN : *std::max_element(ms.begin(), ms.end()));
  return text;
}

// Writes every byte, waiting for room in the line; false if it took no byte for two seconds.
bool WriteAll(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    pollfd room{fd, POLLOUT, 0};
    if (::poll(&room, 1, 2000) <= 0) return false;
  }
  return true;
}

// The far end of the line stands for a device that answers at once: it runs at a real-time
// priority where that is allowed, so its own wake-up on a busy machine is not counted against
// the window. Returns whether it was granted.
bool FarEndPriority() {
  sched_param param{};
  param.sched_priority = 10;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

std::atomic<bool> realTimeFarEnd{false};

// Runs the event loop for a while, so the window is mapped and painted before timing starts.
void Settle(std::chrono::milliseconds time) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < time.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The reader window on its own pseudo-terminal.
struct ReaderOnPty {
  p05a::test::PtyPair pty;
  p05a::ReceptionState reception;
  p05a::TForm1 window{reception, [this](int) { return QString::fromStdString(pty.SlavePath()); }};

  // Shows and connects the window; the "ENQ" of the connect must reach the far end.
  bool Connect() {
    window.show();
    Settle(300ms);
    window.BitBtn1->click();
    if (window.cpDrv->Connected() && pty.Read(3, 2s) == "ENQ") return true;
    std::fprintf(stderr, "could not connect\n");
    return false;
  }
};

int messages = 0;

// ---- Pesolente: write at the far end, field in RichEdit ----------------------------------

int MeasureDisplay(QApplication& app, const Options& options) {
  ReaderOnPty reader;
  if (!reader.Connect()) return 1;
  p05a::test::PtyPair& pty = reader.pty;
  p05a::TForm1& window = reader.window;

  const int n = std::clamp(options.frames, 1, 99999);
  std::vector<std::atomic<std::int64_t>> written(static_cast<std::size_t>(n));
  std::vector<std::int64_t> shown(static_cast<std::size_t>(n), -1);
  int oddFields = 0;
  // Each frame carries its own number, so a field that holds two frames (both written within
  // one poll) times both.
  QObject::connect(window.RichEdit, &QPlainTextEdit::textChanged, [&] {
    const std::int64_t now = NowNs();
    const QString text = window.RichEdit->toPlainText();
    if (text.isEmpty()) return;
    if (text.size() % 5 != 0) {
      ++oddFields;
      return;
    }
    for (qsizetype at = 0; at < text.size(); at += 5) {
      bool number = false;
      const int k = text.mid(at, 5).toInt(&number);
      if (number && k >= 0 && k < n && shown[static_cast<std::size_t>(k)] < 0) shown[static_cast<std::size_t>(k)] = now;
    }
  });

  std::thread scale([&] {
    realTimeFarEnd = FarEndPriority();
    std::mt19937 random(options.seed);
    std::uniform_int_distribution<int> pauseUs(5000, 100000);  // random moments against the 50 ms poll
    for (int k = 0; k < n; ++k) {
      std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
      char frame[16];
      std::snprintf(frame, sizeof frame, "\x02%05d\x03", k % 100000);
      written[static_cast<std::size_t>(k)].store(NowNs(), std::memory_order_release);
      WriteAll(pty.MasterFd(), frame, 7);
    }
    std::this_thread::sleep_for(500ms);
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  app.exec();
  scale.join();

  std::vector<double> latency;
  for (std::size_t k = 0; k < shown.size(); ++k) {
    if (shown[k] >= 0)
      latency.push_back(static_cast<double>(shown[k] - written[k].load(std::memory_order_acquire)) / 1e6);
  }
  std::printf(
      "{\"figure\": \"display_latency_ms\", \"frames\": %d, \"odd_fields\": %d, \"messages\": %d, "
      "\"real_time_far_end\": %s, %s}\n",
      n, oddFields, messages, realTimeFarEnd ? "true" : "false", Stats(latency).c_str());
  return latency.size() == static_cast<std::size_t>(n) ? 0 : 1;
}

// ---- Pesoforja: click on "&Enviar", seventh byte read at the far end ---------------------

int MeasureSend(QApplication& app, const Options& options) {
  p05a::test::PtyPair pty;
  QTemporaryDir settings;
  p05a::TPesoforja_Frm window([&pty](int) { return QString::fromStdString(pty.SlavePath()); },
                              settings.filePath(QStringLiteral("Pesoforja.INI")));
  window.show();
  Settle(300ms);
  window.BitBtn1->click();
  if (!window.cpDrv->Connected()) {
    std::fprintf(stderr, "could not connect\n");
    return 1;
  }

  const int n = options.frames;
  std::vector<std::int64_t> clicked(static_cast<std::size_t>(n), -1);
  std::vector<std::int64_t> handled(static_cast<std::size_t>(n), -1);  // the click's handling is over
  std::vector<std::atomic<std::int64_t>> arrived(static_cast<std::size_t>(n));
  // Where the time of a click goes: the button's own repaint (Qt paints it before it emits
  // released() and clicked()), then the send handler. CPU time tells work from waiting.
  std::vector<std::int64_t> repainted(static_cast<std::size_t>(n), -1);
  std::vector<std::int64_t> cpuNs(static_cast<std::size_t>(n), -1);
  std::atomic<bool> stop{false};
  std::atomic<int> wrongBytes{0};
  int k = 0;
  QObject::connect(window.BitBtn4, &QPushButton::released, [&] {
    if (k < n) repainted[static_cast<std::size_t>(k)] = NowNs();
  });
  std::thread farEnd([&] {
    realTimeFarEnd = FarEndPriority();
    std::size_t total = 0;
    const std::string frame = "\x02SSSSS\x03";
    while (!stop.load()) {
      pollfd ready{pty.MasterFd(), POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t got = ::read(pty.MasterFd(), buffer, sizeof buffer);
      const std::int64_t now = NowNs();
      for (ssize_t i = 0; i < got; ++i, ++total) {
        if (buffer[i] != frame[total % 7]) ++wrongBytes;
        if (total % 7 == 6 && total / 7 < arrived.size()) arrived[total / 7].store(now, std::memory_order_release);
      }
    }
  });

  std::mt19937 random(options.seed);
  std::uniform_int_distribution<int> pauseMs(5, 60);
  int failed = 0;
  std::function<void()> next = [&] {
    if (k == n) {
      QTimer::singleShot(300, &app, &QCoreApplication::quit);
      return;
    }
    // A click is complete at the release, which emits clicked(): timed from there. The press
    // before it repaints the button synchronously, as any push button does.
    QTest::mousePress(window.BitBtn4, Qt::LeftButton);
    const std::int64_t cpuBefore = ThreadCpuNs();
    clicked[static_cast<std::size_t>(k)] = NowNs();
    QTest::mouseRelease(window.BitBtn4, Qt::LeftButton);
    handled[static_cast<std::size_t>(k)] = NowNs();
    cpuNs[static_cast<std::size_t>(k)] = ThreadCpuNs() - cpuBefore;
    if (window.Edit1->text().size() != 7) ++failed;
    ++k;
    QTimer::singleShot(pauseMs(random), Qt::PreciseTimer, &app, next);
  };
  QTimer::singleShot(10, &app, next);
  app.exec();
  stop = true;
  farEnd.join();

  std::vector<double> latency;
  std::vector<double> handling;
  std::vector<double> repaint;
  std::vector<double> cpu;
  for (std::size_t i = 0; i < clicked.size(); ++i) {
    const std::int64_t at = arrived[i].load(std::memory_order_acquire);
    if (at > 0 && clicked[i] > 0) latency.push_back(static_cast<double>(at - clicked[i]) / 1e6);
    if (handled[i] > 0 && clicked[i] > 0) handling.push_back(static_cast<double>(handled[i] - clicked[i]) / 1e6);
    if (repainted[i] > 0 && clicked[i] > 0) repaint.push_back(static_cast<double>(repainted[i] - clicked[i]) / 1e6);
    if (cpuNs[i] >= 0) cpu.push_back(static_cast<double>(cpuNs[i]) / 1e6);
  }
  // The handling time (click to the end of its handler, which returns only after the frame is
  // written) tells the window's share from the far end's wake-up.
  std::printf(
      "{\"figure\": \"send_latency_ms\", \"frames\": %d, \"failed_sends\": %d, \"wrong_bytes\": %d, "
      "\"messages\": %d, \"real_time_far_end\": %s, %s, \"handling\": {%s}, \"button_repaint\": {%s}, "
      "\"handling_cpu\": {%s}}\n",
      n, failed, wrongBytes.load(), messages, realTimeFarEnd ? "true" : "false", Stats(latency).c_str(),
      Stats(handling).c_str(), Stats(repaint).c_str(), Stats(cpu).c_str());
  return latency.size() == static_cast<std::size_t>(n) && failed == 0 && wrongBytes == 0 ? 0 : 1;
}

// ---- Pesolente under a sustained stream -----------------------------------------------------

int MeasureStream(QApplication& app, const Options& options) {
  ReaderOnPty reader;
  if (!reader.Connect()) return 1;
  p05a::test::PtyPair& pty = reader.pty;
  p05a::TForm1& window = reader.window;

  // What the field bytes must add up to; every frame also carries removed bytes (NUL inside
  // the field, CR LF after it) and a kept control byte (TAB).
  std::string kept;
  std::string displayed;
  int fields = 0;
  QObject::connect(window.RichEdit, &QPlainTextEdit::textChanged, [&] {
    const QString text = window.RichEdit->toPlainText();
    if (text.isEmpty()) return;
    displayed += p05a::ToWin1252(text);
    ++fields;
  });

  // The event loop's own pulse: a 10 ms timer whose late ticks are the stalls.
  QElapsedTimer pulseClock;
  pulseClock.start();
  qint64 lastTick = 0;
  qint64 longestGapMs = 0;
  int stallsOver100 = 0;
  QTimer pulse;
  pulse.setTimerType(Qt::PreciseTimer);
  pulse.setInterval(10);
  QObject::connect(&pulse, &QTimer::timeout, [&] {
    const qint64 now = pulseClock.elapsed();
    const qint64 gap = now - lastTick;
    lastTick = now;
    longestGapMs = std::max(longestGapMs, gap);
    if (gap - 10 > 100) ++stallsOver100;
  });
  pulse.start();

  std::atomic<bool> writing{true};
  std::atomic<std::uint64_t> bytesWritten{0};
  std::thread scale([&] {
    const auto end = Clock::now() + std::chrono::seconds(options.seconds);
    std::uint64_t frameNumber = 0;
    std::string block;
    while (Clock::now() < end) {
      block.clear();
      for (int i = 0; i < 64; ++i, ++frameNumber) {
        char field[5];
        for (int c = 0; c < 5; ++c)
          field[c] = static_cast<char>(0x21 + (frameNumber * 5 + static_cast<unsigned>(c)) % 94);
        if (frameNumber % 16 == 0) field[2] = '\t';
        block += '\x02';
        block.append(field, 2);
        block += '\0';
        block.append(field + 2, 3);
        block += "\x03\r\n";
        kept.append(field, 5);
      }
      if (!WriteAll(pty.MasterFd(), block.data(), block.size())) break;
      bytesWritten += block.size();
    }
    writing = false;
  });

  // After the writer stops, the window gets a bounded time to catch up.
  QElapsedTimer afterEnd;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (writing) return;
    if (!afterEnd.isValid()) afterEnd.start();
    if (displayed.size() + reader.reception.PendingText.size() >= kept.size() || afterEnd.elapsed() > 10000) app.quit();
  });
  watch.start(200);
  app.exec();
  scale.join();

  const bool whole = displayed + reader.reception.PendingText == kept;
  std::printf(
      "{\"figure\": \"stream\", \"seconds\": %d, \"bytes_written\": %llu, \"kept_written\": %zu, "
      "\"kept_displayed\": %zu, \"pending_at_end\": %zu, \"identical\": %s, \"fields\": %d, "
      "\"longest_loop_gap_ms\": %lld, \"stalls_over_100ms\": %d, \"messages\": %d}\n",
      options.seconds, static_cast<unsigned long long>(bytesWritten.load()), kept.size(), displayed.size(),
      reader.reception.PendingText.size(), whole ? "true" : "false", fields, static_cast<long long>(longestGapMs),
      stallsOver100, messages);
  return whole && stallsOver100 == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_bench display|send|stream [--frames N] [--seconds S] [--seed S]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const Options options = Parse(argc, argv);
  p05a::Application app(argc, argv);
  // A box would stop the run; count them instead (none is expected).
  p05a::SetMessageSink([](QWidget*, const p05a::Message& message) {
    ++messages;
    std::fprintf(stderr, "message: %s\n", message.text.toStdString().c_str());
  });
  if (mode == "display") return MeasureDisplay(app, options);
  if (mode == "send") return MeasureSend(app, options);
  if (mode == "stream") return MeasureStream(app, options);
  return 2;
}

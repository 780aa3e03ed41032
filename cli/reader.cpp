// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/reader.h"

#include "cli/port_session.h"
#include "cli/record_format.h"
#include "protocol/words.h"

namespace p05a {

Reader::Reader(PortSession& session, ReadOptions options, QObject* parent)
    : QObject(parent),
      session_(session),
      options_(std::move(options)),
      condition_(options_.count, options_.until, options_.stable) {
  requestEvery_.setTimerType(Qt::PreciseTimer);
  connect(&requestEvery_, &QTimer::timeout, this, &Reader::Request);
  timeout_.setSingleShot(true);
  connect(&timeout_, &QTimer::timeout, this, &Reader::TimedOut);
  session_.Driver().OnReceiveData = [this](CommPortDriver*, const char* data, std::uint32_t size) {
    OnData(data, size);
  };
  // However the program ends (time-out, signal, lost port), what is pending is reported; once the
  // condition is met nothing more is.
  session_.OnFinish([this] {
    if (met_) return;
    if (auto rest = parser_.Finish()) Print(*rest);
  });
  if (options_.reconnect) {
    session_.StayOnLoss(
        [this] {
          // What was pending can no longer be completed: the line it came on is gone.
          if (auto rest = parser_.Finish()) Print(*rest);
          PrintEvent("lost");
        },
        [this] {
          PrintEvent("back");
          if (options_.enq) Request();
        });
    // A port that is not there yet is waited for, as a lost one is.
    session_.WaitForFirstOpen([this] {
      if (options_.enq) Request();
    });
  }
}

void Reader::PrintEvent(std::string_view kind) {
  const std::string time = TimeStamp();
  PrintLine(FormatLineEvent(options_.format, RecordStamp{time, std::nullopt}, kind));
}

void Reader::Start() {
  if (options_.header) PrintLine(CsvHeader());
  if (options_.timeoutMs > 0) timeout_.start(options_.timeoutMs);
  if (options_.enq) Request();
  if (!session_.Finished() && options_.requestEveryMs > 0) requestEvery_.start(options_.requestEveryMs);
}

void Reader::Request() {
  if (session_.Send(kRequestText)) sinceRequest_.start();
}

void Reader::OnData(const char* data, std::uint32_t size) {
  if (session_.Finished()) return;
  records_.clear();
  parser_.Feed(std::string_view(data, size), records_);
  for (const FrameRecord& record : records_) {
    Print(record);
    if (condition_.Take(record)) {
      met_ = true;
      return session_.Finish(kExitOk);
    }
  }
}

void Reader::Print(const FrameRecord& record) {
  const std::string time = TimeStamp();
  RecordStamp stamp{time, std::nullopt};
  if (sinceRequest_.isValid()) stamp.sinceRequestMs = sinceRequest_.elapsed();
  PrintLine(FormatRecord(options_.format, stamp, record));
}

void Reader::TimedOut() {
  if (!session_.EverOpened())
    return session_.Finish(kExitTimeout,
                           QStringLiteral("timeout: %1 never opened within %2 s")
                               .arg(session_.Device().isEmpty() ? QStringLiteral("the port") : session_.Device())
                               .arg(options_.timeoutMs / 1000.0));
  if (condition_.DoneAtTimeout()) return session_.Finish(kExitOk);
  session_.Finish(kExitTimeout, QStringLiteral("timeout: %1 on %2 within %3 s")
                                    .arg(QString::fromStdString(condition_.Missing()), session_.Device())
                                    .arg(options_.timeoutMs / 1000.0));
}

}  // namespace p05a

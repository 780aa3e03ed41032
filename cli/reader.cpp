// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/reader.h"

#include <QString>

#include "cli/monitor_records.h"
#include "cli/record_format.h"
#include "protocol/words.h"

namespace p05a {

Reader::Reader(Line& line, Clock& clock, Printer& printer, ReadOptions options, QObject* parent)
    : QObject(parent),
      line_(line),
      clock_(clock),
      printer_(printer),
      options_(std::move(options)),
      condition_(options_.count, options_.until, options_.stable),
      requestEvery_(clock.MakeTimer(true, TimerPrecision::Precise, [this] { Request(); })),
      timeout_(clock.MakeTimer(false, TimerPrecision::Coarse, [this] { TimedOut(); })) {
  line_.OnReceived([this](std::string_view bytes) { OnData(bytes); });
  // However the program ends (time-out, signal, lost port), what is pending is reported; once the
  // condition is met nothing more is.
  line_.OnFinish([this] {
    if (met_) return;
    if (auto rest = parser_.Finish()) Print(*rest);
  });
  if (options_.reconnect) {
    line_.StayOnLoss(
        [this] {
          // What was pending can no longer be completed: the line it came on is gone.
          if (auto rest = parser_.Finish()) Print(*rest);
          // Requests on the line that went are answered by nothing.
          waitingNs_.clear();
          PrintEvent("lost");
        },
        [this] {
          PrintEvent("back");
          if (options_.enq) Request();
        });
    // A port that is not there yet is waited for, as a lost one is.
    line_.WaitForFirstOpen([this] {
      if (options_.enq) Request();
    });
  }
}

void Reader::PrintEvent(std::string_view kind) {
  const std::string time = FormatTimeStamp(clock_.Wall());
  printer_.Line(FormatLineEvent(options_.format, RecordStamp{time, std::nullopt}, kind));
}

void Reader::Start() {
  if (options_.header) printer_.Line(CsvHeader());
  if (options_.timeoutMs > 0) timeout_->Start(options_.timeoutMs);
  if (options_.enq) Request();
  if (!line_.Finished() && options_.requestEveryMs > 0) requestEvery_->Start(options_.requestEveryMs);
}

void Reader::Request() {
  if (!line_.Send(kRequestText)) return;
  requestedNs_ = clock_.Nanoseconds();
  if (waitingNs_.size() >= kMaxWaitingRequests) waitingNs_.pop_front();
  waitingNs_.push_back(*requestedNs_);
}

void Reader::OnData(std::string_view bytes) {
  if (line_.Finished()) return;
  records_.clear();
  parser_.Feed(bytes, records_);
  for (const FrameRecord& record : records_) {
    Print(record);
    if (condition_.Take(record)) {
      met_ = true;
      return line_.Finish(kExitOk);
    }
  }
}

void Reader::Print(const FrameRecord& record) {
  const std::string time = FormatTimeStamp(clock_.Wall());
  RecordStamp stamp{time, std::nullopt};
  // A frame answers the oldest request still waiting; other records, and frames nobody asked for,
  // are timed from that request, or else from the last one.
  const std::optional<std::int64_t> since = !waitingNs_.empty() ? std::optional(waitingNs_.front()) : requestedNs_;
  if (since) stamp.sinceRequestMs = (clock_.Nanoseconds() - *since) / 1'000'000;
  if (!waitingNs_.empty() && (record.kind == RecordKind::Frame || record.kind == RecordKind::OddFrame))
    waitingNs_.pop_front();
  printer_.Line(FormatRecord(options_.format, stamp, record));
}

void Reader::TimedOut() {
  const QString name = QString::fromStdString(line_.Name());
  if (!line_.EverOpened())
    return line_.Finish(kExitTimeout, QStringLiteral("timeout: %1 never opened within %2 s")
                                          .arg(name.isEmpty() ? QStringLiteral("the port") : name)
                                          .arg(options_.timeoutMs / 1000.0)
                                          .toStdString());
  if (condition_.DoneAtTimeout()) return line_.Finish(kExitOk);
  line_.Finish(kExitTimeout, QStringLiteral("timeout: %1 on %2 within %3 s")
                                 .arg(QString::fromStdString(condition_.Missing()), name)
                                 .arg(options_.timeoutMs / 1000.0)
                                 .toStdString());
}

}  // namespace p05a

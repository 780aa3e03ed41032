// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/reader.h"

#include "cli/port_session.h"
#include "cli/record_format.h"
#include "protocol/words.h"

namespace p05a {
namespace {
}

Reader::Reader(PortSession& session, ReadOptions options, QObject* parent)
    : QObject(parent), session_(session), options_(std::move(options)) {
  requestEvery_.setTimerType(Qt::PreciseTimer);
  connect(&requestEvery_, &QTimer::timeout, this, [this] { session_.Send(kRequestText); });
  timeout_.setSingleShot(true);
  connect(&timeout_, &QTimer::timeout, this, &Reader::TimedOut);
  session_.Driver().OnReceiveData = [this](CommPortDriver*, const char* data, std::uint32_t size) {
    OnData(data, size);
  };
  // However the program ends (count, time-out, signal, lost port), what is pending is reported.
  session_.OnFinish([this] {
    if (auto rest = parser_.Finish()) Print(*rest);
  });
}

void Reader::Start() {
  if (options_.timeoutMs > 0) timeout_.start(options_.timeoutMs);
  if (options_.enq && !session_.Send(kRequestText)) return;
  if (options_.requestEveryMs > 0) requestEvery_.start(options_.requestEveryMs);
}

void Reader::OnData(const char* data, std::uint32_t size) {
  if (session_.Finished()) return;
  records_.clear();
  parser_.Feed(std::string_view(data, size), records_);
  for (const FrameRecord& record : records_) {
    Print(record);
    if (record.kind == RecordKind::Frame && ++frames_ == options_.count) return session_.Finish(kExitOk);
  }
}

void Reader::Print(const FrameRecord& record) { PrintLine(FormatRecord(options_.format, TimeStamp(), record)); }

void Reader::TimedOut() {
  const bool enough = options_.count > 0 ? frames_ >= options_.count : frames_ > 0;
  if (enough) return session_.Finish(kExitOk);
  const QString arrived = options_.count > 0 ? QStringLiteral("%1 of %2 frames").arg(frames_).arg(options_.count)
                                              : QStringLiteral("no frame");
  session_.Finish(kExitTimeout, QStringLiteral("timeout: %1 arrived on %2 within %3 s")
                                    .arg(arrived, session_.Device())
                                    .arg(options_.timeoutMs / 1000.0));
}


}  // namespace p05a

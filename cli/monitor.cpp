// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/monitor.h"

#include <QString>
#include <algorithm>
#include <utility>

#include "cli/options.h"
#include "cli/time_stamp.h"

namespace p05a {

Monitor::Monitor(Line& scale, Line& software, Clock& clock, Printer& printer, MonitorOptions options,
                 CaptureOutput* capture, QObject* parent)
    : QObject(parent),
      scale_(scale),
      software_(software),
      clock_(clock),
      printer_(printer),
      options_(std::move(options)),
      capture_(capture),
      timeout_(clock.MakeTimer(false, TimerPrecision::Coarse, [this] { TimedOut(); })) {
  if (capture_) {
    pcapng_.emplace([this](std::string block) {
      if (gatheringChunk_) chunkBlocks_ += block;
      else Capture(std::move(block));
    });
  }
  scale_.OnReceived([this](std::string_view bytes) { Take(Direction::FromScale, bytes); });
  software_.OnReceived([this](std::string_view bytes) { Take(Direction::ToScale, bytes); });
  // However the program ends, the records, the summary and the capture are complete first.
  scale_.OnFinish([this] { LastWords(); });
  for (const Direction side : {Direction::FromScale, Direction::ToScale}) {
    const auto lost = [this, side] {
      // A frame the scale had begun can no longer end: its line is gone.
      if (side == Direction::FromScale) FlushPending();
      PrintSideEvent(side, "lost");
    };
    if (!options_.reconnect) {
      SideOf(side).OnLoss(lost);
      continue;
    }
    SideOf(side).StayOnLoss(lost, [this, side] { PrintSideEvent(side, "back"); });
    SideOf(side).WaitForFirstOpen([] {});
  }
}

void Monitor::Start() {
  if (options_.header) printer_.Line(MonitorCsvHeader());
  if (pcapng_) pcapng_->Begin();
  if (options_.timeoutMs > 0) timeout_->Start(options_.timeoutMs);
}

void Monitor::Take(Direction from, std::string_view bytes) {
  if (scale_.Finished() || ending_) return;
  // Kept aside while it is forwarded: should forwarding end the program, the last words still
  // record the chunk that arrived.
  // Not forwarded until the other side says what it took: a send that ends the program took none.
  inFlight_ = Chunk{from, clock_.WallMicroseconds(), std::string(bytes), options_.tap ? 0 : bytes.size()};
  if (!options_.tap) {
    Line& other = OtherSide(from);
    const std::size_t taken = other.Send(bytes) ? std::min(other.TakenByLastSend(), bytes.size()) : 0;
    if (inFlight_) inFlight_->notForwarded = bytes.size() - taken;
  }
  if (!inFlight_) return;
  Chunk chunk = std::move(*inFlight_);
  inFlight_.reset();
  Record(std::move(chunk));
  if (options_.count > 0 && analysis_.Totals().frames >= options_.count) EndOnceTaken();
}

void Monitor::EndOnceTaken() {
  // The software's line may go with the program (a pty of its own): its last frame is taken first,
  // and nothing more goes through meanwhile.
  ending_ = true;
  software_.FinishOnceTaken(kExitOk);
}

void Monitor::Record(Chunk chunk) {
  if (pcapng_) {
    // A chunk's packets (what was forwarded, what was not, a long chunk's pieces) go to the file as
    // one unit: kept or left out whole, and counted as one chunk.
    gatheringChunk_ = true;
    pcapng_->Write(chunk);
    gatheringChunk_ = false;
    Capture(std::exchange(chunkBlocks_, {}));
  }
  Print(analysis_.Take(std::move(chunk)));
}

void Monitor::Capture(std::string blocks) {
  if (capture_->Post(std::move(blocks)) || saidCaptureDropping_) return;
  saidCaptureDropping_ = true;
  printer_.Error("the capture file does not keep up: chunks are being left out of it");
}

std::string Monitor::TimeText(std::int64_t us) const {
  return FormatTimeStamp(us, clock_.Wall().utcOffsetSeconds, TimeDigits::Microseconds);
}

void Monitor::Print(const ChunkRecord& record) {
  for (const std::string& line : FormatChunkRecord(options_.format, TimeText(record.timeUs), record))
    printer_.Line(line);
}

void Monitor::PrintSideEvent(Direction side, std::string_view kind) {
  const std::int64_t us = clock_.WallMicroseconds();
  // The capture keeps it too, so that it replays a pulled cable as the records do.
  if (pcapng_) pcapng_->WriteSideEvent(side, us, kind);
  printer_.Line(FormatSideEvent(options_.format, TimeText(us), side, kind, SideOf(side).Name()));
}

void Monitor::FlushPending() {
  for (const ChunkRecord& record : analysis_.Finish(clock_.WallMicroseconds())) Print(record);
}

void Monitor::LastWords() {
  timeout_->Stop();
  if (inFlight_) {
    Chunk chunk = std::move(*inFlight_);
    inFlight_.reset();
    Record(std::move(chunk));
  }
  FlushPending();
  for (const std::string& line : SummaryLines(analysis_.Totals())) printer_.Error(line);
  if (capture_) {
    if (const std::size_t unwritten = capture_->Finish(); unwritten > 0)
      printer_.Error("the capture misses " + std::to_string(unwritten) + (unwritten == 1 ? " chunk" : " chunks") +
                     ": the file did not keep up");
  }
  // The other side closes with the program.
  software_.Finish(kExitOk);
}

void Monitor::TimedOut() {
  const std::int64_t frames = analysis_.Totals().frames;
  if (options_.count == 0 || frames >= options_.count) return EndOnceTaken();
  scale_.Finish(kExitTimeout, QStringLiteral("timeout: %1 of %2 frames within %3 s")
                                  .arg(frames)
                                  .arg(options_.count)
                                  .arg(options_.timeoutMs / 1000.0)
                                  .toStdString());
}

}  // namespace p05a

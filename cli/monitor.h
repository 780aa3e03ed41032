// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// p05a monitor: every chunk from either side goes to the other side at once, unchanged, and only
// then is recorded (records on the printer, blocks of the capture), so that recording never holds
// back the line. With --tap nothing is written: both lines are only read.
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/clock.h"
#include "cli/command_line.h"
#include "cli/line.h"
#include "cli/monitor_records.h"
#include "cli/pcapng_writer.h"

namespace p05a {

// Where the capture's blocks go; the program's writes a file from a queue of its own.
class CaptureOutput {
 public:
  virtual ~CaptureOutput() = default;
  // Never waits: false when the block was dropped because the file does not keep up. A chunk's
  // packets come as one post, its blocks one after the other.
  virtual bool Post(std::string block) = 0;
  // The end: writes what waits; returns how many blocks were never written.
  virtual std::size_t Finish() = 0;
};

class Monitor : public QObject {
  Q_OBJECT
 public:
  // scale ends the program (its Finish); the program hands software's end on to it. capture may
  // be null.
  Monitor(Line& scale, Line& software, Clock& clock, Printer& printer, MonitorOptions options,
          CaptureOutput* capture = nullptr, QObject* parent = nullptr);
  // Call once both lines are open, from the event loop.
  void Start();

 private:
  void Take(Direction from, std::string_view bytes);
  void Record(Chunk chunk);
  void Capture(std::string blocks);
  std::string TimeText(std::int64_t us) const;
  void Print(const ChunkRecord& record);
  void PrintSideEvent(Direction side, std::string_view kind);
  void FlushPending();
  void LastWords();
  void TimedOut();
  void EndOnceTaken();
  Line& SideOf(Direction from) { return from == Direction::FromScale ? scale_ : software_; }
  Line& OtherSide(Direction from) { return from == Direction::FromScale ? software_ : scale_; }

  Line& scale_;
  Line& software_;
  Clock& clock_;
  Printer& printer_;
  MonitorOptions options_;
  CaptureOutput* capture_;
  std::optional<PcapngWriter> pcapng_;
  MonitorAnalysis analysis_;
  std::optional<Chunk> inFlight_;
  bool saidCaptureDropping_ = false;
  bool gatheringChunk_ = false;
  std::string chunkBlocks_;
  bool ending_ = false;  // the end is decided and waits for the software to take what it was sent
  std::unique_ptr<Timer> timeout_;
};

}  // namespace p05a

// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// A line and an output for a command under test, in one process: the line keeps every write with
// the clock's time it was made, hands the command what the test sends it, goes down, is lost and
// comes back as the test says, and fails writes the ways the port session does; the end records
// the status and message in place of leaving the program. The printer keeps the lines printed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/clock.h"
#include "cli/line.h"
#include "cli/options.h"

namespace p05a::test {

class FakeLine final : public Line {
 public:
  // How the next write fails, as the driver reports it.
  enum class WriteFailure { None, Lost, TimedOut };

  struct Write {
    std::int64_t ns;  // on the clock
    std::string bytes;
  };

  explicit FakeLine(Clock& clock, std::string name = "/dev/fake") : clock_(clock), name_(std::move(name)) {}

  // --- the command's side ---
  std::string Name() const override { return name_; }
  bool Send(std::string_view bytes) override {
    lastTaken_ = 0;
    if (finished_ || down_) return false;
    switch (failure_) {
      case WriteFailure::None:
        break;
      case WriteFailure::Lost:
        Lose();
        return false;
      case WriteFailure::TimedOut:
        Finish(kExitWriteFailed, Name() + " did not take the bytes in time");
        return false;
    }
    lastTaken_ = std::min(bytes.size(), takeAtMost.value_or(bytes.size()));
    if (lastTaken_ > 0) writes.push_back({clock_.Nanoseconds(), std::string(bytes.substr(0, lastTaken_))});
    return true;
  }
  std::size_t TakenByLastSend() const override { return lastTaken_; }
  void OnReceived(std::function<void(std::string_view bytes)> received) override { received_ = std::move(received); }
  std::size_t BytesNotYetSent() override { return notYetSent; }
  bool PeerPresent() const override { return peerPresent && !down_; }
  std::int64_t CharacterNanoseconds() const override { return characterNs; }
  void OnCharacterTimeChanged(std::function<void(std::int64_t characterNs)> changed) override {
    characterTimeChanged_ = std::move(changed);
  }
  // The far end sets the line: a new character time from now on.
  void SetCharacterTime(std::int64_t ns) {
    characterNs = ns;
    if (characterTimeChanged_) characterTimeChanged_(ns);
  }
  void Hangup(int milliseconds) override {
    if (finished_ || down_) return;
    down_ = true;
    hangups.push_back({clock_.Nanoseconds(), milliseconds});
    clock_.After(milliseconds, [this] { down_ = false; });
  }
  void StayOnLoss(std::function<void()> lost, std::function<void()> back) override {
    onLost_ = std::move(lost);
    onBack_ = std::move(back);
  }
  void OnLoss(std::function<void()> lost) override { onLoss_ = std::move(lost); }
  void WaitForFirstOpen(std::function<void()> opened) override { onFirstOpen_ = std::move(opened); }
  bool EverOpened() const override { return everOpened_; }
  bool WhenTakenUp(std::function<void()> arrived) override {
    if (!awaitingPeer) return false;
    takenUp_ = std::move(arrived);
    return true;
  }
  // A reader takes up a line that was awaiting one.
  void TakeUp() {
    awaitingPeer = false;
    if (auto arrived = std::exchange(takenUp_, {})) arrived();
  }
  bool LineDown() const override { return down_; }
  void Finish(int status, const std::string& message = {}) override {
    if (finished_) return;
    finished_ = true;
    if (lastWords_) lastWords_();
    status_ = status;
    message_ = message;
    if (endWith) endWith(status, message);
  }
  // Ends at once unless the test holds bytes back as not taken yet (notYetTaken): then the end
  // waits for TakeAll.
  void FinishOnceTaken(int status) override {
    if (notYetTaken == 0) return Finish(status);
    statusOnceTaken_ = status;
  }
  void OnFinish(std::function<void()> lastWords) override { lastWords_ = std::move(lastWords); }
  bool Finished() const override { return finished_; }

  // --- the test's side ---
  // Bytes arriving from the far end, as one chunk.
  void Receive(std::string_view bytes) {
    if (received_ && !finished_ && !down_) received_(bytes);
  }
  // The far end went away: the end with status 5, or lost() when the command stays.
  void Lose() {
    if (finished_ || down_) return;
    if (!onLost_) {
      if (onLoss_) onLoss_();
      return Finish(kExitPortLost, Name() + " was lost while open");
    }
    down_ = true;
    onLost_();
  }
  // The line is there again after a loss, or for the first time.
  void ComeBack() {
    if (finished_ || !down_) return;
    down_ = false;
    if (!everOpened_) {
      everOpened_ = true;
      if (onFirstOpen_) onFirstOpen_();
      return;
    }
    if (onBack_) onBack_();
  }
  // A line that was not there when the command started (the session waits for its first open).
  void NotThereYet() {
    everOpened_ = false;
    down_ = true;
  }
  void FailWrites(WriteFailure failure) { failure_ = failure; }
  // The far end takes what waited: an end that waited for it comes now.
  void TakeAll() {
    notYetTaken = 0;
    if (statusOnceTaken_) Finish(*std::exchange(statusOnceTaken_, std::nullopt));
  }

  // Every byte written, in order.
  std::string Sent() const {
    std::string all;
    for (const Write& write : writes) all += write.bytes;
    return all;
  }
  std::optional<int> Status() const { return finished_ ? std::optional<int>(status_) : std::nullopt; }
  const std::string& Message() const { return message_; }

  std::vector<Write> writes;
  struct HangupAt {
    std::int64_t ns;
    int milliseconds;
  };
  std::vector<HangupAt> hangups;
  // A line that is not the command's own end hands its end on, as the program's second line does.
  std::function<void(int status, const std::string& message)> endWith;
  std::size_t notYetSent = 0;    // what BytesNotYetSent answers
  std::size_t notYetTaken = 0;   // bytes the far end has not taken: FinishOnceTaken waits for them
  bool peerPresent = true;       // a client or reader is on the line
  std::int64_t characterNs = 0;  // what CharacterNanoseconds answers
  // A line that drops what nobody takes: each send takes at most this many bytes, the rest is lost.
  std::optional<std::size_t> takeAtMost;
  // A line of the program's own that nobody has taken up yet (WhenTakenUp).
  bool awaitingPeer = false;

 private:
  Clock& clock_;
  std::string name_;
  std::function<void(std::string_view)> received_;
  std::function<void(std::int64_t)> characterTimeChanged_;
  std::function<void()> onLost_;
  std::function<void()> onBack_;
  std::function<void()> onFirstOpen_;
  std::function<void()> onLoss_;
  std::function<void()> lastWords_;
  std::optional<int> statusOnceTaken_;
  std::function<void()> takenUp_;
  WriteFailure failure_ = WriteFailure::None;
  bool everOpened_ = true;
  bool down_ = false;
  bool finished_ = false;
  std::size_t lastTaken_ = 0;
  int status_ = 0;
  std::string message_;
};

// Keeps what a command printed: stdout lines and stderr messages, each in order.
class RecordingPrinter final : public Printer {
 public:
  void Line(const std::string& line) override { lines.push_back(line); }
  void Error(const std::string& message) override { errors.push_back(message); }
  std::vector<std::string> lines;
  std::vector<std::string> errors;
};

}  // namespace p05a::test

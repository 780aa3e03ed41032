// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// What a command sees of its line and its output: bytes out and in, the line dropped on purpose
// or lost and back, and the end of the command with its exit status. The program's line is the
// port session over the driver (cli/port_session.h) and its output standard output and error; a
// test's line and output record what the command did. No Qt here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace p05a {

class Line {
 public:
  virtual ~Line() = default;

  // The name the line was opened by, for messages.
  virtual std::string Name() const = 0;
  // Writes bytes; on failure the command ends (line lost, or not written in time). While the
  // line is down on purpose, or being opened again, nothing is written and false comes back.
  virtual bool Send(std::string_view bytes) = 0;
  // How many bytes of the last Send the far end took (its beginning): none when Send returned
  // false; all when it returned true, unless the line drops what nobody takes (a pty whose reader
  // does not read, a listening line without its client) and dropped some.
  virtual std::size_t TakenByLastSend() const = 0;
  // Called with each chunk of bytes that arrives.
  virtual void OnReceived(std::function<void(std::string_view bytes)> received) = 0;
  // Someone is on the line to take what is sent: a line of the program's own (a --listen address,
  // a --pty link) may be up with nobody on it, and then what is sent goes nowhere.
  virtual bool PeerPresent() const { return !LineDown(); }
  // Bytes handed to the line that it has not sent yet.
  virtual std::size_t BytesNotYetSent() = 0;
  // The time one character takes on the line at its settings; 0 when that is not known.
  virtual std::int64_t CharacterNanoseconds() const = 0;
  // Called when the far end sets the line's settings (an RFC 2217 client), with the new time.
  virtual void OnCharacterTimeChanged(std::function<void(std::int64_t characterNs)> changed) = 0;

  // Drops the line and has it back after milliseconds (a pulled cable, on purpose); it is down
  // meanwhile, and a timer started after this call for as long finds it back.
  virtual void Hangup(int milliseconds) = 0;
  // A lost line is not the end: lost() runs, the line is tried again, and back() runs once it is
  // there again.
  virtual void StayOnLoss(std::function<void()> lost, std::function<void()> back) = 0;
  // A lost line that the command does not stay on: lost() runs just before the end (status 5), so
  // the command can record what happened.
  virtual void OnLoss(std::function<void()> lost) = 0;
  // A line that is not there at the start is waited for as a lost one is; opened() runs once it is.
  virtual void WaitForFirstOpen(std::function<void()> opened) = 0;
  virtual bool EverOpened() const = 0;
  // A line of the program's own that nobody has taken up yet (a pty no reader has opened): true,
  // and arrived() runs once someone does. False on a line that is simply there.
  virtual bool WhenTakenUp(std::function<void()> arrived) = 0;
  virtual bool LineDown() const = 0;

  // Ends the command with this status and message (none: nothing to say); only the first call
  // counts. The last words (set with OnFinish) run first.
  virtual void Finish(int status, const std::string& message = {}) = 0;
  // The command's own end (its input or session played out): Finish once the far end has taken
  // what was written (a reader on a pty of the program's own would lose the rest with the line),
  // waiting while it takes bytes, as the end does for standard output (kOutputPatience without
  // progress at most). Anything
  // else that ends the command meanwhile (a signal) ends it at once.
  virtual void FinishOnceTaken(int status) = 0;
  virtual void OnFinish(std::function<void()> lastWords) = 0;
  virtual bool Finished() const = 0;
};

// Where a command's lines go: records and log lines on standard output, messages on standard
// error (each as "p05a: message").
class Printer {
 public:
  virtual ~Printer() = default;
  virtual void Line(const std::string& line) = 0;
  virtual void Error(const std::string& message) = 0;
};

}  // namespace p05a

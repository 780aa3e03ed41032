// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The contract between CommPortDriver and a line. The driver keeps the settings, the polling,
// the deferral of arriving bytes during a send and the one report of a loss to its listeners;
// this base keeps the failure text, the lost flag and the one onLost per loss; a backend only
// opens, applies, reads and writes, and says in its system's words what failed. The driver is
// handed its backends by a factory that looks at the resolved port name (MakeBackendFor below),
// so tests hand it a fake and other kinds of line fit behind it: the windows and p05a change
// nothing but the name they give.
//
// Arrival: every backend raises onReadyRead on the owner's thread when bytes that it had not
// announced yet can be read. The driver's immediate delivery has no other source (it runs no
// timer then), so a backend that cannot tell of arriving bytes does not meet this contract.
// The Linux backend has it from QSerialPort's own notifier; the Win32 backend reads on a thread
// of its own (overlapped ReadFile) into a buffer of at most 2048 bytes and posts the notice to
// the owner's thread; the network lines have it from their sockets, the pty of our own from a
// QSocketNotifier on its master. onReadyRead may come from inside Write (QSerialPort serves its
// notifiers while it waits there): the driver delivers nothing until Write has returned.
//
// Kinds of line, by name:
// - a device path, or \\.\COM<n> on Windows: the operating system's serial port.
// - "tcp://HOST:PORT" (host name, IPv4, or [IPv6]; core/line_address.h): a raw TCP connection,
//   as serial-to-network converters speak it. Open waits at most kNetworkConnectTimeout for the
//   name lookup and the connection together; a refused, unreachable or unknown address fails
//   as PortFailure::Open with a reason that names the address. The far end closing is a lost
//   line. A write that the peer does not take within the time-out fails and its rest is never
//   sent; what the system had already taken may still reach the peer.
// - "rfc2217://HOST:PORT": a TCP connection as above that speaks Telnet with the COM Port Control
//   option (RFC 2217), so the far end sets its serial line as told. Open connects, offers the
//   option, sends the settings with no flow control and DTR and RTS raised, and waits at most
//   kComPortAnswerTimeout for each of the option and the settings to be answered; BeginOpen does
//   that waiting in the event loop (the handshake; see BeginOpen below). A server that
//   refuses the option, or answers nothing in time, fails as PortFailure::Open; one that answers
//   a setting with another value fails as PortFailure::Setting, as a device that refuses it; one
//   that closes the connection in the handshake after a line of text (a port server that cannot
//   open its device says so) fails with that text as its reason. An
//   unanswered DTR or RTS (a server on a pty has no modem lines) is only told through onDetail.
//   Byte FFh is escaped both ways; FramingApplied is true: the far end took the framing.
// - "listen://[HOST:]PORT": a scale that serves one client at a time, on the loopback address
//   unless a host is named (port 0: a free port, see LineName). While a client is connected,
//   and during a hang-up, it does not listen, so the system refuses other connections; it keeps
//   the address meanwhile where the system allows (Linux), and listens there again after. Bytes
//   written while no client is connected are dropped, and a write never fails nor waits: what
//   the client's socket does not take at once waits beside it (at most kClientQueue bytes, else
//   the client is dropped) and goes as it takes. A client is dropped once what it has not taken
//   stays past kClientBacklog and it took less than kClientBacklog within the write time-out, or
//   when it kept up and sent nothing for the idle time-out (a client that is behind is not kept
//   by what it sends). Clients coming and going, and being
//   dropped, are told through onNotice; none of it is a lost line, but failing to listen again
//   is. A busy port is Busy. With SetComPortServer it answers the COM Port Control option of its
//   clients (RFC 2217): each setting a client makes is told through onNotice and onSettings and
//   answered with the value in force, which is the client's own unless settings are refused.
// - "pty:LINK" (Linux only; elsewhere the factory's backend fails to open and says so): a
//   pseudo-terminal of the program's own, raw, with LINK a symbolic link to its slave device
//   (LineName). An existing LINK that this backend did not make is never replaced: Busy; but a
//   link to a /dev/pts device that is gone (left by a run that was killed) is, and said through
//   onNotice. Close removes the link. While nobody has the slave open, bytes written are dropped; a reader
//   closing it is no lost line. A write never waits and never fails: what a reader that stops
//   reading does not take is dropped at once, as bytes nobody takes are lost on a real line, and
//   said once per stall through onNotice; once it reads again, what is written reaches it. A pty
//   made again after a hang-up keeps what is written (as much as the pty holds) until a reader
//   first opens it, so a reader that comes back at once misses nothing.
// The line settings apply to serial devices only: a pseudo-terminal takes the baud rate alone,
// and the other lines record them (FramingApplied is false).
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <string_view>

#include "core/serial_settings.h"

namespace p05a {

// How long opening a network line may keep the UI thread waiting, name lookup included.
inline constexpr int kNetworkConnectTimeout = 3000;
// How long an RFC 2217 server may take to answer the option and each setting.
inline constexpr int kComPortAnswerTimeout = 3000;

class SerialBackend {
 public:
  virtual ~SerialBackend() = default;

  // Opens device for reading and writing, exclusively, applies every setting (no flow control,
  // DTR raised, parity generated on output only), and empties both buffers, so nothing that
  // arrived before the open is ever read. A pseudo-terminal gets the baud rate alone: it has no
  // framing or modem lines to set.
  virtual PortFailure Open(const QString& device, const SerialSettings& settings) = 0;
  // Opens as Open does, but a line whose open waits for the far end (an RFC 2217 handshake) waits
  // in the event loop, so timers, signals and other lines go on meanwhile: it returns None with
  // Opening() true, and raises onOpened once with the outcome (FailureText says why it failed).
  // Close meanwhile ends the attempt without onOpened. Lines that open at once do so here.
  virtual PortFailure BeginOpen(const QString& device, const SerialSettings& settings) {
    return Open(device, settings);
  }
  virtual bool Opening() const { return false; }
  // Idempotent; after it nothing is raised and nothing can be read.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool PseudoTerminal() const = 0;
  // The data bits, parity and stop bits asked for are in force on the open line.
  virtual bool FramingApplied() const = 0;
  // The system's words for the last failure, for messages that name a reason.
  virtual QString FailureText() const { return failureText_; }

  // Both return at once. What arrived before a loss stays readable until Close.
  virtual qint64 BytesAvailable() = 0;
  virtual qint64 Read(char* buffer, qint64 maxSize) = 0;
  // True when every byte went out. False when timeoutMs pass without progress (the unsent rest
  // is discarded, so a late half frame never reaches the peer) or when the device goes away.
  virtual bool Write(std::string_view bytes, int timeoutMs) = 0;
  // Write, and how many of the bytes (their beginning) the line took: what a line that drops
  // bytes nobody takes says with Took, else all of a complete write and none of another.
  struct Written {
    bool complete;
    qint64 taken;
  };
  Written WriteCounted(std::string_view bytes, int timeoutMs) {
    taken_ = -1;
    const bool complete = Write(bytes, timeoutMs);
    const auto size = static_cast<qint64>(bytes.size());
    return {complete, taken_ >= 0 ? qMin(taken_, size) : complete ? size : 0};
  }
  // The device went away while open; the backend stops raising errors until closed.
  virtual bool Lost() const { return lost_ && IsOpen(); }
  // Bytes that Write has taken but the line has not carried yet: the driver's and the system's
  // output queues of a serial device (not yet sent on a network line). A sender that must not
  // outrun its line waits for 0. Where a line cannot tell, 0.
  virtual qint64 BytesNotYetSent() const { return 0; }
  // Bytes the line has carried that its far end has not taken yet, and that closing the line would
  // throw away: what the reader of a pty of our own has not read (nobody reading: 0). -1 when the
  // line cannot tell (a reader that holds the pty exclusively); 0 where nothing is thrown away.
  virtual qint64 BytesNotYetTaken() { return 0; }

  // Someone is on the line to take what is written: a listening line has a client, a pty of our
  // own a reader with its slave open. Lines that cannot tell: while open.
  virtual bool PeerPresent() const { return IsOpen(); }

  // Drops the line and brings it back after milliseconds: a listening line closes its client
  // and does not listen meanwhile, a pty of our own is closed and made again at its link.
  // False where a line has no such thing.
  virtual bool Hangup(int milliseconds) {
    Q_UNUSED(milliseconds);
    return false;
  }
  // A listening line drops a client that has sent nothing for this long (0: never); other lines
  // have no clients to drop. Set before Open.
  virtual void SetIdleTimeout(int milliseconds) { Q_UNUSED(milliseconds); }
  // A listening line answers its clients' COM Port Control option (RFC 2217); refusing, it
  // answers each setting with the value in force. Set before Open; other lines have no clients.
  virtual void SetComPortServer(bool on, bool refuseSettings) {
    Q_UNUSED(on);
    Q_UNUSED(refuseSettings);
  }
  // Where the open line can be reached, where that is not its name: the listening address
  // with its port, the slave device of a pty of our own. Empty otherwise.
  virtual QString LineName() const { return {}; }
  // A line of its own that nobody has taken up yet (a pty no reader has opened since it was
  // made): onPeer is raised once someone does. False on lines that are simply there.
  virtual bool AwaitingPeer() const { return false; }

  // Raised on the owner's thread. onLost is raised once per loss and never from inside Write:
  // Write returns false and Lost() tells why. onNotice tells what a person watching the line
  // would want to know (a client came or went), in words for a log.
  std::function<void()> onReadyRead;
  std::function<void()> onLost;
  // The end of an open that BeginOpen left going on: None, or why it failed.
  std::function<void(PortFailure failure)> onOpened;
  std::function<void(const QString& text)> onNotice;
  // What only a person looking closely wants to know (a modem line the far end does not answer).
  std::function<void(const QString& text)> onDetail;
  // The far end set the line (an RFC 2217 client of a listening line): the settings now in force.
  std::function<void(const SerialSettings& settings)> onSettings;
  // Someone took up a line that was AwaitingPeer.
  std::function<void()> onPeer;

 protected:
  void Notify(const QString& text) {
    if (onNotice) onNotice(text);
  }
  void Detail(const QString& text) {
    if (onDetail) onDetail(text);
  }

  // Said by Write when it dropped bytes nobody takes: how many of them went to the line.
  void Took(qint64 bytes) { taken_ = bytes; }

  // At the start of every Open: no failure said, nothing lost.
  void ClearFailure() {
    failureText_.clear();
    lost_ = false;
  }
  // An open that failed, and why.
  PortFailure Fail(PortFailure failure, const QString& why) {
    failureText_ = why;
    return failure;
  }
  // The line went away. Only the first report of a loss counts: a line that is gone may go on
  // failing in a tight loop, and its first words are the ones that say why. Inside Write onLost
  // is not raised: Write returns false and the driver asks Lost() itself.
  void LoseLine(const QString& why) {
    if (lost_) return;
    lost_ = true;
    failureText_ = why;
    if (!writing_ && onLost) onLost();
  }

  // Held by Write while it runs: what the line does meanwhile (a loss) waits for its return.
  class Writing {
   public:
    explicit Writing(SerialBackend& backend) : backend_(backend) { backend_.writing_ = true; }
    ~Writing() { backend_.writing_ = false; }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

   private:
    SerialBackend& backend_;
  };

 private:
  QString failureText_;
  bool lost_ = false;
  bool writing_ = false;
  qint64 taken_ = -1;
};

// Makes the backend for a resolved port name; the driver calls it at every Connect.
using BackendFactory = std::function<std::unique_ptr<SerialBackend>(const QString& device)>;

// The serial backend of the platform the program was built for.
std::unique_ptr<SerialBackend> MakeSerialBackend();
// The driver's default factory: the kind of line the name says (see above), else the operating
// system's serial backend.
std::unique_ptr<SerialBackend> MakeBackendFor(const QString& device);

// The names of a listening line ("[HOST:]PORT") and of a pty of our own at link.
QString ListeningLineName(const QString& address);
QString OwnPtyLineName(const QString& link);
// Where link points when it is a symbolic link to a pty that no longer exists, as a run of a pty
// of our own that was killed leaves it: such a link is replaced, anything else at link never is.
// Empty otherwise. Linux only.
QString GonePtyLinkTarget(const QString& link);

}  // namespace p05a

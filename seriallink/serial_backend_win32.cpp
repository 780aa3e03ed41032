// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The backend over the Win32 serial functions: CreateFile on \\.\COM<n> for overlapped I/O, a
// DCB for the line, COMMTIMEOUTS, PurgeComm and ClearCommError. A reader thread of the backend's
// own waits for arriving bytes and tells the owner's thread, which is how immediate delivery
// and a lost device reach the driver without a poll.
#include <windows.h>

#include <QObject>
#include <QString>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "files/latin1.h"
#include "seriallink/serial_backend.h"

namespace p05a {
namespace {

constexpr DWORD kBufferSize = 2048;
// Until the first write brings its own time-out.
constexpr int kFirstWriteTimeout = 500;
// A read waits for its first byte this long before it returns empty (and is issued again); the
// reader is stopped by an event, not by this time-out.
constexpr DWORD kReadWait = MAXDWORD - 1;

QString SystemText(DWORD error) {
  QString text = qt_error_string(static_cast<int>(error)).trimmed();
  while (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text;
}

BYTE ToWin32(DataBitsValue value) {
  switch (value) {
    case DataBitsValue::db5BITS:
      return 5;
    case DataBitsValue::db6BITS:
      return 6;
    case DataBitsValue::db7BITS:
      return 7;
    case DataBitsValue::db8BITS:
      return 8;
  }
  return 8;
}

BYTE ToWin32(ParityValue value) {
  switch (value) {
    case ParityValue::ptNONE:
      return NOPARITY;
    case ParityValue::ptODD:
      return ODDPARITY;
    case ParityValue::ptEVEN:
      return EVENPARITY;
    case ParityValue::ptMARK:
      return MARKPARITY;
    case ParityValue::ptSPACE:
      return SPACEPARITY;
  }
  return NOPARITY;
}

BYTE ToWin32(StopBitsValue value) {
  switch (value) {
    case StopBitsValue::sb1BITS:
      return ONESTOPBIT;
    case StopBitsValue::sb1HALFBITS:
      return ONE5STOPBITS;
    case StopBitsValue::sb2BITS:
      return TWOSTOPBITS;
  }
  return ONESTOPBIT;
}

// The whole line as this program wants it; fields not named keep the driver's values.
void Describe(DCB& line, const SerialSettings& settings) {
  line.BaudRate = static_cast<DWORD>(settings.baudRate);
  line.ByteSize = ToWin32(settings.dataBits);
  line.Parity = ToWin32(settings.parity);
  line.StopBits = ToWin32(settings.stopBits);
  line.fBinary = TRUE;
  // Parity is generated on output only; received bytes are never checked, replaced or dropped.
  line.fParity = FALSE;
  line.fErrorChar = FALSE;
  line.fNull = FALSE;
  line.fAbortOnError = FALSE;
  line.fOutxCtsFlow = FALSE;
  line.fOutxDsrFlow = FALSE;
  line.fDsrSensitivity = FALSE;
  line.fDtrControl = DTR_CONTROL_ENABLE;
  line.fRtsControl = RTS_CONTROL_DISABLE;
  line.fOutX = FALSE;
  line.fInX = FALSE;
  line.fTXContinueOnXoff = TRUE;
  line.XonChar = 17;
  line.XoffChar = 19;
  line.XonLim = kBufferSize / 4;
  line.XoffLim = kBufferSize / 4;
}

class Win32SerialBackend final : public SerialBackend {
 public:
  Win32SerialBackend() {
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }

  ~Win32SerialBackend() override {
    Close();
    CloseHandle(stopEvent_);
    CloseHandle(writeEvent_);
  }

  PortFailure Open(const QString& device, const SerialSettings& settings) override {
    Close();
    ClearFailure();
    pseudoTerminal_ = false;
    if (device.isEmpty()) return Fail(PortFailure::Open, QStringLiteral("no device is named"));
    // Windows opens a COM port for one program at a time; Wine does not, so our programs also
    // hold a named mutex per port, as they hold an advisory lock on Linux.
    const QString portName = device.section(QLatin1Char('\\'), -1).toUpper();
    const std::wstring mutexName = (QStringLiteral("Local\\p05a-serial-") + portName).toStdWString();
    mutex_ = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    if (mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
      Close();
      return Fail(PortFailure::Busy, QStringLiteral("the device is in use by another program"));
    }
    const std::wstring path = device.toStdWString();
    handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                          nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      Close();
      if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
        return Fail(PortFailure::Busy, QStringLiteral("the device is in use by another program"));
      return Fail(PortFailure::Open, SystemText(error));
    }
    DCB current{};
    current.DCBlength = sizeof current;
    if (!GetCommState(handle_, &current)) {
      const DWORD error = GetLastError();
      Close();
      return Fail(PortFailure::Open, QStringLiteral("not a serial device (%1)").arg(SystemText(error)));
    }
    if (const QString refused = Apply(current, settings); !refused.isEmpty()) {
      Close();
      return Fail(PortFailure::Setting, refused);
    }
    if (!PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT)) {
      const DWORD error = GetLastError();
      Close();
      return Fail(PortFailure::Open, SystemText(error));
    }
    ++session_;
    readerError_ = 0;
    reader_ = std::thread([this, handle = handle_, session = session_] { ReadLoop(handle, session); });
    return PortFailure::None;
  }

  void Close() override {
    StopReader();
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (mutex_ != nullptr) CloseHandle(mutex_);
    mutex_ = nullptr;
    const std::lock_guard lock(inputMutex_);
    input_.clear();
  }

  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  bool PseudoTerminal() const override { return pseudoTerminal_; }
  bool FramingApplied() const override { return !pseudoTerminal_; }

  qint64 BytesAvailable() override {
    const std::lock_guard lock(inputMutex_);
    return static_cast<qint64>(input_.size());
  }

  qint64 Read(char* buffer, qint64 maxSize) override {
    if (maxSize <= 0) return 0;
    std::size_t count = 0;
    {
      const std::lock_guard lock(inputMutex_);
      count = std::min(input_.size(), static_cast<std::size_t>(maxSize));
      input_.copy(buffer, count);
      input_.erase(0, count);
    }
    if (count > 0) room_.notify_one();
    return static_cast<qint64>(count);
  }

  bool Write(std::string_view bytes, int timeoutMs) override {
    if (!IsOpen() || Lost()) return false;
    const Writing writing(*this);
    if (!SetWriteTimeout(timeoutMs)) {
      LoseLine(SystemText(GetLastError()));
      return false;
    }
    // Each call ends when the time-out passes; a call that moved no byte is a stalled line.
    while (!bytes.empty()) {
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
      DWORD written = 0;
      OVERLAPPED pending{};
      pending.hEvent = writeEvent_;
      ResetEvent(writeEvent_);
      BOOL done = WriteFile(handle_, bytes.data(), chunk, &written, &pending);
      if (!done && GetLastError() == ERROR_IO_PENDING) done = GetOverlappedResult(handle_, &pending, &written, TRUE);
      if (!done) {
        const DWORD error = GetLastError();
        if (error != ERROR_TIMEOUT && error != ERROR_SEM_TIMEOUT) {
          LoseLine(SystemText(error));
          return false;
        }
      }
      if (written == 0) {
        PurgeComm(handle_, PURGE_TXCLEAR | PURGE_TXABORT);
        return false;
      }
      bytes.remove_prefix(written);
    }
    return true;
  }

 private:
  // One overlapped read that the stop event can end. False on a failure (error set) or a stop
  // (error 0).
  bool ReadSome(HANDLE handle, char* buffer, DWORD size, DWORD& got, HANDLE done, DWORD& error) {
    got = 0;
    error = 0;
    OVERLAPPED pending{};
    pending.hEvent = done;
    ResetEvent(done);
    if (ReadFile(handle, buffer, size, &got, &pending)) return true;
    if (GetLastError() != ERROR_IO_PENDING) {
      error = GetLastError();
      return false;
    }
    const HANDLE events[2] = {done, stopEvent_};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
      CancelIoEx(handle, &pending);
      GetOverlappedResult(handle, &pending, &got, TRUE);
      return false;
    }
    if (GetOverlappedResult(handle, &pending, &got, FALSE)) return true;
    error = GetLastError();
    return false;
  }

  // The reader thread. It keeps at most kBufferSize bytes; when they are not taken, the rest
  // waits in the device's own queue as it would on an unread port.
  void ReadLoop(HANDLE handle, unsigned session) {
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char chunk[kBufferSize];
    for (;;) {
      std::size_t room = 0;
      {
        std::unique_lock lock(inputMutex_);
        room_.wait(lock, [this] { return stopping_ || input_.size() < kBufferSize; });
        if (stopping_) break;
        room = kBufferSize - input_.size();
      }
      // One byte first: Wine completes a larger overlapped read only once it is full. Then what
      // is already waiting, which a read of that size takes at once.
      DWORD got = 0;
      DWORD error = 0;
      if (!ReadSome(handle, chunk, 1, got, done, error)) {
        if (error != 0) Report(session, error);
        break;
      }
      if (got == 0) continue;
      DWORD errors = 0;
      COMSTAT status{};
      if (room > 1 && ClearCommError(handle, &errors, &status) && status.cbInQue > 0) {
        const auto more = static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, room - 1));
        DWORD rest = 0;
        if (!ReadSome(handle, chunk + 1, more, rest, done, error)) {
          if (error != 0) Report(session, error);
          Append(session, chunk, 1);
          break;
        }
        got += rest;
      }
      Append(session, chunk, got);
    }
    CloseHandle(done);
  }

  void Append(unsigned session, const char* bytes, DWORD count) {
    {
      const std::lock_guard lock(inputMutex_);
      input_.append(bytes, count);
    }
    Report(session, 0);
  }

  // From the reader thread: one notice at a time waits in the owner's queue.
  void Report(unsigned session, DWORD error) {
    if (error != 0) readerError_ = error;
    if (noticePending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        &owner_, [this, session] { Notice(session); }, Qt::QueuedConnection);
  }

  // On the owner's thread.
  void Notice(unsigned session) {
    noticePending_ = false;
    // A notice of an earlier open, or of this one after Close, speaks for nothing now.
    if (session != session_ || !IsOpen() || Lost()) return;
    if (const DWORD error = readerError_; error != 0) {
      LoseLine(SystemText(error));
      return;
    }
    if (onReadyRead) onReadyRead();
  }

  void StopReader() {
    if (!reader_.joinable()) return;
    {
      const std::lock_guard lock(inputMutex_);
      stopping_ = true;
    }
    room_.notify_all();
    SetEvent(stopEvent_);
    reader_.join();
    ResetEvent(stopEvent_);
    stopping_ = false;
  }

  bool SetWriteTimeout(int timeoutMs) {
    if (timeoutMs == writeTimeout_) return true;
    // A read returns what is waiting, or waits for the first byte; writes give up after timeoutMs.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = kReadWait;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(std::max(timeoutMs, 1));
    if (!SetCommTimeouts(handle_, &timeouts)) return false;
    writeTimeout_ = timeoutMs;
    return true;
  }

  // Empty when every setting was taken, else what was refused.
  QString Apply(DCB line, const SerialSettings& settings) {
    if (!SetupComm(handle_, kBufferSize, kBufferSize)) return SystemText(GetLastError());
    writeTimeout_ = -1;
    if (!SetWriteTimeout(kFirstWriteTimeout)) return SystemText(GetLastError());
    // A device without modem lines is a virtual port (a pseudo-terminal behind Wine's COM link,
    // for one): it carries no framing, so it gets the rate alone, as on Linux. Asking Wine's
    // pseudo-terminal for parity again after an earlier session had it fails.
    DWORD modem = 0;
    pseudoTerminal_ = !GetCommModemStatus(handle_, &modem);
    const DCB framing = line;
    Describe(line, settings);
    if (pseudoTerminal_) {
      line.ByteSize = framing.ByteSize;
      line.Parity = framing.Parity;
      line.StopBits = framing.StopBits;
    }
    if (!SetCommState(handle_, &line)) {
      const DWORD error = GetLastError();
      return QStringLiteral("the device refused the line settings (%1)").arg(SystemText(error));
    }
    // Some drivers, Wine's among them, take a setting they cannot hold and keep another one:
    // what the device reports back is what counts.
    DCB taken{};
    taken.DCBlength = sizeof taken;
    if (!GetCommState(handle_, &taken)) return SystemText(GetLastError());
    if (taken.BaudRate != line.BaudRate) return QStringLiteral("the device refused %1 baud").arg(settings.baudRate);
    if (taken.fOutX || taken.fInX || taken.fOutxCtsFlow || taken.fOutxDsrFlow)
      return QStringLiteral("the device refused to turn flow control off");
    if (pseudoTerminal_) return {};
    if (taken.ByteSize != line.ByteSize) return QStringLiteral("the device refused %1 data bits").arg(line.ByteSize);
    if (taken.Parity != line.Parity)
      return QStringLiteral("the device refused parity %1").arg(Latin1(ParityText(settings.parity)));
    if (taken.StopBits != line.StopBits)
      return QStringLiteral("the device refused %1 stop bits").arg(Latin1(StopBitsText(settings.stopBits)));
    if (taken.fDtrControl != DTR_CONTROL_ENABLE || taken.fRtsControl != RTS_CONTROL_DISABLE)
      return QStringLiteral("the device refused to raise DTR and lower RTS");
    return {};
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE mutex_ = nullptr;
  HANDLE stopEvent_ = nullptr;
  HANDLE writeEvent_ = nullptr;
  int writeTimeout_ = -1;
  bool pseudoTerminal_ = false;

  // Shared with the reader thread.
  std::thread reader_;
  std::mutex inputMutex_;
  std::condition_variable room_;
  std::string input_;
  bool stopping_ = false;
  std::atomic<DWORD> readerError_ = 0;
  std::atomic<bool> noticePending_ = false;
  unsigned session_ = 0;
  // Lives on the owner's thread; the reader's notices are queued to it.
  QObject owner_;
};

}  // namespace

std::unique_ptr<SerialBackend> MakeSerialBackend() { return std::make_unique<Win32SerialBackend>(); }

}  // namespace p05a

// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The backend over the Win32 serial functions: CreateFile on \\.\COM<n>, a DCB for the line,
// COMMTIMEOUTS that make reads return at once, PurgeComm and ClearCommError.
#include <windows.h>

#include <QString>
#include <algorithm>
#include <limits>

#include "seriallink/serial_backend.h"

namespace p05a {
namespace {

constexpr DWORD kBufferSize = 2048;
// Until the first write brings its own time-out.
constexpr int kFirstWriteTimeout = 500;

QString SystemText(DWORD error) {
  QString text = qt_error_string(static_cast<int>(error)).trimmed();
  while (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text;
}

BYTE ToWin32(DataBitsValue value) {
  switch (value) {
    case DataBitsValue::db5BITS: return 5;
    case DataBitsValue::db6BITS: return 6;
    case DataBitsValue::db7BITS: return 7;
    case DataBitsValue::db8BITS: return 8;
  }
  return 8;
}

BYTE ToWin32(ParityValue value) {
  switch (value) {
    case ParityValue::ptNONE: return NOPARITY;
    case ParityValue::ptODD: return ODDPARITY;
    case ParityValue::ptEVEN: return EVENPARITY;
    case ParityValue::ptMARK: return MARKPARITY;
    case ParityValue::ptSPACE: return SPACEPARITY;
  }
  return NOPARITY;
}

BYTE ToWin32(StopBitsValue value) {
  switch (value) {
    case StopBitsValue::sb1BITS: return ONESTOPBIT;
    case StopBitsValue::sb1HALFBITS: return ONE5STOPBITS;
    case StopBitsValue::sb2BITS: return TWOSTOPBITS;
  }
  return ONESTOPBIT;
}

QLatin1String Latin1(std::string_view text) { return QLatin1String(text.data(), static_cast<qsizetype>(text.size())); }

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
  ~Win32SerialBackend() override { Close(); }

  PortFailure Open(const QString& device, const SerialSettings& settings) override {
    Close();
    failureText_.clear();
    pseudoTerminal_ = false;
    lost_ = false;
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
    handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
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
    return PortFailure::None;
  }

  void Close() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (mutex_ != nullptr) CloseHandle(mutex_);
    mutex_ = nullptr;
  }

  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  bool PseudoTerminal() const override { return pseudoTerminal_; }
  QString FailureText() const override { return failureText_; }
  bool Lost() const override { return lost_ && IsOpen(); }

  qint64 BytesAvailable() override {
    if (!IsOpen() || lost_) return 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) {
      LoseDevice(GetLastError());
      return 0;
    }
    return static_cast<qint64>(status.cbInQue);
  }

  qint64 Read(char* buffer, qint64 maxSize) override {
    if (!IsOpen() || lost_ || maxSize <= 0) return 0;
    const auto wanted = static_cast<DWORD>(std::min<qint64>(maxSize, std::numeric_limits<DWORD>::max()));
    DWORD count = 0;
    if (!ReadFile(handle_, buffer, wanted, &count, nullptr)) {
      LoseDevice(GetLastError());
      return 0;
    }
    return static_cast<qint64>(count);
  }

  bool Write(std::string_view bytes, int timeoutMs) override {
    if (!IsOpen() || lost_) return false;
    if (!SetWriteTimeout(timeoutMs)) {
      lost_ = true;
      failureText_ = SystemText(GetLastError());
      return false;
    }
    // Each call ends when the time-out passes; a call that moved no byte is a stalled line.
    while (!bytes.empty()) {
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) {
        const DWORD error = GetLastError();
        if (error != ERROR_TIMEOUT && error != ERROR_SEM_TIMEOUT) {
          lost_ = true;
          failureText_ = SystemText(error);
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
  PortFailure Fail(PortFailure failure, const QString& text) {
    failureText_ = text;
    return failure;
  }

  void LoseDevice(DWORD error) {
    lost_ = true;
    failureText_ = SystemText(error);
    if (onLost) onLost();
  }

  bool SetWriteTimeout(int timeoutMs) {
    if (timeoutMs == writeTimeout_) return true;
    // Reads return at once with whatever is waiting; writes give up after timeoutMs.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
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
    if (taken.ByteSize != line.ByteSize)
      return QStringLiteral("the device refused %1 data bits").arg(line.ByteSize);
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
  QString failureText_;
  int writeTimeout_ = -1;
  bool pseudoTerminal_ = false;
  bool lost_ = false;
};

}  // namespace

std::unique_ptr<SerialBackend> MakeSerialBackend() { return std::make_unique<Win32SerialBackend>(); }

}  // namespace p05a

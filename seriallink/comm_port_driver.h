#pragma once
// The serial port component of both windows: settings are stored while closed and applied
// at Connect; received bytes are delivered by a 50 ms poll on the UI thread.
#include <QObject>
#include <QSerialPort>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "seriallink/port_map.h"

namespace p05a {

enum class DataBitsValue { db5BITS, db6BITS, db7BITS, db8BITS };
enum class ParityValue { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
enum class StopBitsValue { sb1BITS, sb1HALFBITS, sb2BITS };

class CommPortDriver;
using TReceiveDataEvent = std::function<void(CommPortDriver* sender, const char* DataPtr, std::uint32_t DataSize)>;

class CommPortDriver : public QObject {
  Q_OBJECT
 public:
  static constexpr int PollingDelay = 50;
  static constexpr int OutputTimeout = 500;
  static constexpr int InBufSize = 2048;
  static constexpr int OutBufSize = 2048;
  static constexpr int LastPort = 17;

  // What the last Connect asked of the device; a pseudo-terminal cannot hold the framing,
  // so tests read it here.
  struct RequestedSettings {
    QString device;
    std::int32_t baudRate;
    DataBitsValue dataBits;
    ParityValue parity;
    StopBitsValue stopBits;
    bool flowControl;
    bool dtrOnOpen;
    bool pseudoTerminal;
  };

  explicit CommPortDriver(DeviceResolver resolver, QObject* parent = nullptr);
  ~CommPortDriver() override;

  // 0 keeps the current port; 1..17 select COM<n>. Ignored while open.
  void setPort(int port);
  int Port() const { return port_; }
  int PortNumber() const { return portNumber_; }
  void setBaudRateValue(std::int32_t baud) { baudRate_ = baud; }
  std::int32_t BaudRateValue() const { return baudRate_; }
  void setDataBits(DataBitsValue value) { dataBits_ = value; }
  DataBitsValue DataBits() const { return dataBits_; }
  void setParity(ParityValue value) { parity_ = value; }
  ParityValue Parity() const { return parity_; }
  void setStopBits(StopBitsValue value) { stopBits_ = value; }
  StopBitsValue StopBits() const { return stopBits_; }

  bool Connect();
  void Disconnect();
  bool Connected() const;
  // Blocks until every byte is written; false when closed, or after OutputTimeout ms
  // without progress (unsent bytes are dropped).
  bool SendString(std::string_view bytes);

  const std::optional<RequestedSettings>& LastRequested() const { return requested_; }

  // Raised by the poll with 1 to InBufSize bytes; with no handler the bytes are dropped.
  TReceiveDataEvent OnReceiveData;

 signals:
  // The device went away while open; the port is already closed when this arrives.
  void DeviceLost();

 private:
  bool ApplySettings(bool pseudoTerminal);
  bool LockDevice();
  void Poll();
  void OnError(QSerialPort::SerialPortError error);
  void LoseDevice();

  DeviceResolver resolver_;
  QSerialPort serial_;
  QTimer poll_;
  int port_ = 1;
  int portNumber_ = 1;
  std::int32_t baudRate_ = 4800;
  DataBitsValue dataBits_ = DataBitsValue::db8BITS;
  ParityValue parity_ = ParityValue::ptEVEN;
  StopBitsValue stopBits_ = StopBitsValue::sb2BITS;
  std::optional<RequestedSettings> requested_;
  bool sending_ = false;
  bool lost_ = false;
};

}  // namespace p05a

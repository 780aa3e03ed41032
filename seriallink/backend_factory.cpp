// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "seriallink/serial_backend.h"

namespace p05a {

std::unique_ptr<SerialBackend> MakeBackendFor(const QString& device) {
  Q_UNUSED(device);
  return MakeSerialBackend();
}

}  // namespace p05a

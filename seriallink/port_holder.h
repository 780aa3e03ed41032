// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Who holds a serial device, for a message that says more than "in use".
#include <QString>

namespace p05a {

// "name, process N" for the process that holds device (by the advisory lock our programs take,
// or a UUCP-style lock file), or empty when nothing tells. Links are followed, so the answer is
// the same whatever name the device was given by.
QString DeviceHolder(const QString& device);

}  // namespace p05a

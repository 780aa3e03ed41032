// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "desktop/qt_integer.h"

#include "core/integer.h"

namespace p05a {

std::int32_t StrToInt(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  if (auto value = TryStrToInt(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))))
    return *value;
  throw ConvertError("'" + utf8.toStdString() + "' is not a valid integer value");
}

}  // namespace p05a

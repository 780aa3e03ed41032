// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Texts that both windows show, written once.
#include <QString>

#include "core/version.h"

namespace p05a {

inline constexpr char16_t kCommunicationTab[] = u"Comunicação";
inline constexpr char16_t kConfigurationTab[] = u"Configuração";
inline constexpr char16_t kInformationTab[] = u"Sobre";
// Before the weight text in the simulator's log, before a field's meaning in the reader's box.
inline constexpr char16_t kWeightLine[] = u"Peso = ";

// On each window's information page.
inline constexpr char16_t kLicenceText[] = u"Licença MIT";

inline QString VersionText() { return QStringLiteral("Versão %1").arg(QLatin1String(kVersion)); }

}  // namespace p05a

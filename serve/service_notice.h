// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Telling the service manager how the bridge is ("READY=1" once it serves) without linking it:
// one datagram on the unix socket that $NOTIFY_SOCKET names, a name starting with '@' being an
// abstract one. No Qt here.
#include <string>
#include <string_view>

namespace p05a {

inline constexpr char kNotifySocketVariable[] = "NOTIFY_SOCKET";

// Sends state to the socket named socketName; false with error set when it could not.
bool SendServiceNotice(std::string_view socketName, std::string_view state, std::string& error);
// The same to $NOTIFY_SOCKET; true without sending when it is not set (no manager is listening).
bool NotifyServiceManager(std::string_view state, std::string& error);

}  // namespace p05a

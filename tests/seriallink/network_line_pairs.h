// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The network lines' pairs for the contract rows, on both platforms: the driver's tcp:// line
// against a QTcpServer of the test, and the driver's listening line against a QTcpSocket of the
// test; and the rfc2217:// line against a listening line of ours that serves RFC 2217, on a thread
// of its own, since the client's open waits for the server's answers. Loopback only.
#include "tests/seriallink/line_contract.h"

namespace p05a::test {

extern const LineKind kTcpLine;
extern const LineKind kListeningLine;
// The driver's rfc2217:// line against our own listening line as its RFC 2217 server.
extern const LineKind kRfc2217Line;
// The same server keeping inForce and answering every setting with it.
std::unique_ptr<LinePair> MakeRefusingRfc2217Line(const SerialSettings& inForce);

// A loopback port that nothing listens on now.
quint16 FreeLoopbackPort();

}  // namespace p05a::test

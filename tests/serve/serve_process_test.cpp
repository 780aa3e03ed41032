// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a serve as a process, for what needs one: the exit status of a bad configuration or address
// before any line opens, the line that says where it serves, and a signal's clean end.
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/cli/cli_process.h"

namespace p05a::test {
namespace {

// Gives back the path, not the file: the QFile is closed and flushed as it goes out of scope here,
// so the content is on disk before a child process is started on it.
QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
  return path;
}

TEST(ServeProcess, BadConfigurationsAndAddressesEndWithStatus2BeforeAnyLineOpens) {
  QTemporaryDir dir;
  // The first scale's line is one that does not exist: had it been opened, it would say so.
  const QByteArray missing = dir.filePath("no-such-line").toUtf8();
  // The unknown key is on the fifth line, counting both section headers, hence ":5:" in the
  // expected error.
  const QString unknownKey =
      Write(dir, "unknown.ini", "[scale a]\nport=" + missing + "\n[scale b]\nport=/dev/x\nspeed=1\n");
  const QString duplicate =
      Write(dir, "twice.ini", "[scale a]\r\nport=" + missing + "\r\n[scale A]\r\nport=/dev/y\r\n");
  const QString badValue = Write(dir, "value.ini", "\xEF\xBB\xBF[scale a]\nport=" + missing + "\nstable=many\n");
  const QString emptyToken = Write(dir, "token", "\n");
  const struct {
    QStringList arguments;
    QString error;
  } cases[] = {
      {{"--config", unknownKey}, unknownKey + ":5: unknown key 'speed'"},
      {{"--config", duplicate}, duplicate + ":3: scale A is named twice (first at line 1)"},
      {{"--config", badValue}, badValue + ":3: invalid stable 'many'"},
      {{"--config", dir.filePath("absent.ini")}, "cannot read " + dir.filePath("absent.ini")},
      {{"--scale", "a=" + missing, "--http", "0.0.0.0:0"},
       "--http 0.0.0.0 is not a loopback address: give --token-file"},
      {{"--scale", "a=" + missing, "--http", "127.0.0.1:0", "--token-file", emptyToken}, "holds no token"},
      {{"--scale", "a b=" + missing}, "invalid scale ID 'a b'"},
      {{"--scale", "a=" + missing, "--allow-origin", "https://pos.example.com/page"}, "invalid --allow-origin"},
      {{}, "give the scales"},
  };
  for (const auto& c : cases) {
    // "serve" goes in front of each row, so the last row, with no arguments, runs the bare
    // subcommand.
    P05aProcess serve(QStringList{"serve"} + c.arguments);
    ASSERT_TRUE(serve.WaitForExit()) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(serve.ExitCode(), 2) << c.arguments.join(' ').toStdString();
    EXPECT_TRUE(serve.Errors().contains(c.error)) << serve.Errors().toStdString();
    EXPECT_FALSE(serve.Errors().contains("cannot open")) << serve.Errors().toStdString();
  }
}

TEST(ServeProcess, SaysWhereItServesAndEndsCleanlyOnASignal) {
  PtyPair pty;
  // Port 0 lets the system pick a free port, so the test has to learn it from what the process
  // prints.
  P05aProcess serve({"serve", "--scale", "truck=" + QString::fromStdString(pty.SlavePath()), "--http", "127.0.0.1:0"});
  QString url;
  ASSERT_TRUE(WaitUntil([&] {
    const QString errors = serve.Errors();
    const qsizetype at = errors.indexOf("p05a: serving http://127.0.0.1:");
    if (at < 0) return false;
    const qsizetype end = errors.indexOf('\n', at);
    // The output can arrive in pieces; without the newline the port might be cut short.
    if (end < 0) return false;
    // 14 is the length of "p05a: serving ", which leaves the URL alone.
    url = errors.mid(at + 14, end - at - 14);
    return true;
  })) << serve.Errors().toStdString();
  ASSERT_TRUE(url.endsWith('/')) << url.toStdString();
  const quint16 port = static_cast<quint16>(url.section(':', 2).chopped(1).toUInt());
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(WaitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
  client.write("GET /api/scales/truck HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray answer;
  ASSERT_TRUE(WaitUntil([&] {
    // readAll() empties the socket's buffer, so the pieces are added up across polls.
    answer += client.readAll();
    return answer.contains("\"age_ms\"");
  })) << answer.toStdString();
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
  // The client is still in scope and has not disconnected, so the clean exit must not depend on
  // its leaving first.
  serve.Terminate();
  ASSERT_TRUE(serve.WaitForExit());
  EXPECT_EQ(serve.ExitCode(), 0);
}

}  // namespace
}  // namespace p05a::test

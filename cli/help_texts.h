// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// p05a's help: what each command does, its steps and examples, the port names and the exit
// statuses. The man page is made of these texts.
#include <QString>

class QCommandLineParser;

namespace p05a {

// What a command's --help says first, before its options.
QString ScaleDescription();
QString ReadDescription();
QString MonitorDescription();
QString ServeDescription();

// A command's whole --help, from its parser as BuildScale or BuildRead made it.
QString ScaleHelpOf(QCommandLineParser& parser);
QString ReadHelpOf(QCommandLineParser& parser);
QString MonitorHelpOf(QCommandLineParser& parser);
QString ServeHelpOf(QCommandLineParser& parser);

// The texts of --help, also what the man page is made of.
QString MainHelp();
QString ScaleHelp();
QString ReadHelp();
QString MonitorHelp();
QString ServeHelp();

}  // namespace p05a

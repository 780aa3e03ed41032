// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Every message box of both programs goes through ShowMessage, so tests can record
// instead of blocking on a modal box.
#include <QString>
#include <functional>

class QWidget;

namespace p05a {

enum class MessageIcon { Error, Warning, Information };

struct Message {
  QString text;
  QString caption;
  MessageIcon icon;
};

using MessageSink = std::function<void(QWidget* parent, const Message&)>;

// Modal box with one OK button (or whatever sink is installed).
void ShowMessage(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon);
// Installs a sink in place of real boxes; an empty sink restores them. Returns the previous one.
MessageSink SetMessageSink(MessageSink sink);

}  // namespace p05a

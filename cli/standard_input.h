// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Standard input as it comes, without blocking the event loop: chunks of bytes, then its end.
// It may be a terminal, a console, a pipe or a file.
#include <QByteArray>
#include <QObject>
#include <memory>

namespace p05a {

class StandardInput : public QObject {
  Q_OBJECT
 public:
  explicit StandardInput(QObject* parent = nullptr);
  ~StandardInput() override;
  void Start();

 signals:
  void Arrived(const QByteArray& bytes);
  // The end of the input, or an error reading it; nothing arrives after it.
  void Ended();

 private:
  struct Source;
  std::shared_ptr<Source> source_;
};

}  // namespace p05a

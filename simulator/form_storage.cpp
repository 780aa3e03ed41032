// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "simulator/form_storage.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWidget>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/integer.h"
#include "desktop/application.h"
#include "desktop/messages.h"
#include "files/profile_file.h"

namespace p05a {
namespace {

constexpr char kVersionKey[] = "FormVersion";

std::string ToStd(const QString& text) { return text.toStdString(); }

std::string KeyOf(const QComboBox* control) { return ToStd(control->objectName()) + "_ItemIndex"; }

QString SectionOf(const QWidget* form) {
  // The class name without its namespace, as the window's own type is called.
  QString name = QString::fromLatin1(form->metaObject()->className());
  const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
  return colons >= 0 ? name.mid(colons + 2) : name;
}

void SetItemIndex(QComboBox* control, int index) {
  if (index == control->currentIndex()) return;
  // An index outside the list can only come from a hand-edited file: keep the current choice
  // rather than leave the box with nothing selected.
  if (index < -1 || index >= control->count()) return;
  control->setCurrentIndex(index);
}

}  // namespace

FormStorage::FormStorage(QWidget* form, QString iniFileName, QList<QComboBox*> storedProps)
    : QObject(form),
      form_(form),
      iniFileName_(std::move(iniFileName)),
      iniSection_(SectionOf(form)),
      storedProps_(std::move(storedProps)) {
  setObjectName(QStringLiteral("FormStorage1"));
  form_->installEventFilter(this);
#if QT_CONFIG(sessionmanager)
  // Logging off asks every window whether it may close: the choices are kept then too.
  connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this] { SaveFormPlacement(form_); });
#endif
}

void FormStorage::RestoreFormPlacement() {
  saved_ = false;
  const std::string section = ToStd(iniSection_);
  int version = 0;
  try {
    version = TryStrToInt(ReadProfileValue(section, kVersionKey, "", iniFileName_)).value_or(0);
  } catch (const std::exception&) {
    version = 0;
  }
  if (version >= Version) {
    for (QComboBox* control : std::as_const(storedProps_)) {
      try {
        const std::string current = std::to_string(control->currentIndex());
        const std::string value = ReadProfileValue(section, KeyOf(control), current, iniFileName_);
        SetItemIndex(control, TryStrToInt(value).value_or(0));
      } catch (const std::exception&) {
        // One damaged entry must not cost the others.
      }
    }
  }
  restored_ = true;
}

bool FormStorage::SaveFormPlacement(QWidget* messageParent) {
  if (!restored_) return false;
  std::vector<std::pair<std::string, std::string>> entries;
  entries.emplace_back(kVersionKey, std::to_string(Version));
  for (const QComboBox* control : std::as_const(storedProps_))
    entries.emplace_back(KeyOf(control), std::to_string(control->currentIndex()));

  const QString caption = ProgramTitle(QCoreApplication::applicationFilePath());
  try {
    // The per-user configuration folder may not exist yet on a fresh account.
    QDir().mkpath(QFileInfo(iniFileName_).absolutePath());
    const std::string section = ToStd(iniSection_);
    for (const auto& [key, value] : entries) {
      if (!WriteProfileValue(section, key, value, iniFileName_)) {
        const QString text = QStringLiteral("Unable to write to %1").arg(QFileInfo(iniFileName_).fileName());
        ShowMessage(messageParent, DefaultErrorText(text), caption, MessageIcon::Error);
        return false;
      }
    }
  } catch (const std::exception& error) {
    ShowMessage(messageParent, DefaultErrorText(QString::fromUtf8(error.what())), caption, MessageIcon::Error);
    return false;
  }
  saved_ = true;
  return true;
}

void FormStorage::FormDestroy() {
  form_->removeEventFilter(this);
  if (!saved_) SaveFormPlacement(nullptr);
}

bool FormStorage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_) {
    // A spontaneous show is the window coming back from the task bar, not the show of a run.
    if (event->type() == QEvent::Show && !event->spontaneous()) {
      RestoreFormPlacement();
    } else if (event->type() == QEvent::Close && event->isAccepted()) {
      SaveFormPlacement(form_);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace p05a

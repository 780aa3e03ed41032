// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Keeps the selected items of a window's combo boxes in a profile (INI) file between runs:
// restored when the window is first shown, saved when it is asked to close and, if no save
// has completed since the restore, once more when it is destroyed.
#include <QList>
#include <QObject>
#include <QString>

class QComboBox;
class QWidget;

namespace p05a {

class FormStorage : public QObject {
 public:
  // The format version written under "FormVersion"; stored choices of an older version are
  // not applied.
  static constexpr int Version = 0;

  // storedProps are written and read in this order, each as "<objectName>_ItemIndex" in the
  // section named after the form's class. iniFileName is the full path of the file.
  FormStorage(QWidget* form, QString iniFileName, QList<QComboBox*> storedProps);

  const QString& IniFileName() const { return iniFileName_; }
  const QString& IniSection() const { return iniSection_; }
  bool Restored() const { return restored_; }
  bool Saved() const { return saved_; }

  // Never reports anything: a missing or damaged file leaves the controls as they are.
  void RestoreFormPlacement();
  // Writes every key, or shows "Unable to write to <file name>." (parented to messageParent)
  // at the first failed write and skips the rest. Returns whether all keys were written.
  bool SaveFormPlacement(QWidget* messageParent);
  // The form's destroy event; the form calls it first thing in its destructor, while its
  // controls still exist. The window is gone from the screen by then: the box has no parent.
  void FormDestroy();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* form_;
  QString iniFileName_;
  QString iniSection_;
  QList<QComboBox*> storedProps_;
  bool restored_ = false;
  bool saved_ = false;
};

}  // namespace p05a

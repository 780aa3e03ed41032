// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// gtest entry for tests that need the real application object (default error box included).
#include <gtest/gtest.h>

#include <QtGlobal>

#include "desktop/application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery runs the binary outside ctest's environment; widgets never need a screen here.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  p05a::Application app(argc, argv);
  return RUN_ALL_TESTS();
}

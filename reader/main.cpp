// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// Pesolente: reads P05a weight frames from a serial port and shows each field with its meaning.
#include "desktop/application.h"
#include "protocol/reception.h"
#include "reader/reader_window.h"
#include "seriallink/port_map.h"

int main(int argc, char** argv) {
  p05a::Application app(argc, argv);
  // The characters still waiting for a field belong to the process, not to one connection.
  p05a::ReceptionState reception;
  p05a::TForm1 form(reception, p05a::UserPortMapResolver());
  form.show();
  return app.exec();
}

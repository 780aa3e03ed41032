#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""Both programs as separate processes over a virtual null-modem: what is typed and sent in
Pesoforja must appear in Pesolente's two boxes, and each weight state in words."""

import os
import signal
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from p05a_session import Session, SessionError, wait_until  # noqa: E402

STATES = [("Peso instável", "IIIII", "Peso instável"),
          ("Peso negativo", "NNNNN", "Peso negativo"),
          ("Peso acima", "SSSSS", "Peso acima")]


def run(build_dir, shots_dir=None):
    session = Session(build_dir).start()
    try:
        forja = session.launch("Pesoforja", session.end_a)
        lente = session.launch("Pesolente", session.end_b)
        forja.move(0, 0)
        lente.move(670, 0)

        lente.press("Conectar")
        wait_until("Pesolente connected", lambda: lente.enabled("Desconectar") and not lente.enabled("Conectar"))
        forja.press("Conectar")
        wait_until("Pesoforja connected", lambda: forja.enabled("Desconectar") and not forja.enabled("Conectar"))

        # Typed weights, sent with Enter from the weight entry. What a screen reader reads in the
        # entry must be what the entry shows, and the send reads what it shows: so the text read
        # over the bus must be the field that reaches Pesolente.
        forja.press("Peso estável", pyatspi.ROLE_RADIO_BUTTON)
        forja.focus("Peso (Kg):", pyatspi.ROLE_TEXT)
        for keys, shown in ((), "00000"), (("Home", "0", "0", "1", "2", "3"), "00123"), \
                           (("Home", "1", "2", "0", "0", "0"), "12000"):
            if keys:
                forja.keys(*keys)
            wait_until(f"the entry to read {shown} over the bus", lambda: forja.text_of("Peso (Kg):") == shown)
            forja.keys("Return")
            wait_until(f"{shown} in Pesolente", lambda: lente.text_of("Texto Recebido:") == shown)
            assert lente.text_of("Texto Tratado:") == "Peso = " + shown, lente.text_of("Texto Tratado:")
            assert forja.text_of(" String Tratada:").strip() == "Peso = " + shown, forja.text_of(" String Tratada:")
            print(f"weight {shown}: read over the bus as shown, sent and received")
            if shown == "00123" and shots_dir:
                forja.screenshot(os.path.join(shots_dir, "pair-pesoforja.png"))
                lente.screenshot(os.path.join(shots_dir, "pair-pesolente.png"))

        for item, field, words in STATES:
            forja.press(item, pyatspi.ROLE_RADIO_BUTTON)
            forja.press("Enviar")
            wait_until(f"{item} in Pesolente", lambda: lente.text_of("Texto Recebido:") == field)
            shown = lente.text_of("Texto Tratado:")
            assert shown == "Peso = " + words, shown
            print(f"{item}: {field} shown as '{shown}'")

        if shots_dir:
            for program in (forja, lente):
                tabs = [program.find(pyatspi.ROLE_PAGE_TAB_LIST).getChildAtIndex(i).name for i in range(3)]
                for index, tab in enumerate(tabs):
                    program.press(tab, pyatspi.ROLE_PAGE_TAB)
                    time.sleep(0.3)
                    program.screenshot(os.path.join(shots_dir, f"{program.name.lower()}-tab{index + 1}.png"))
                program.press(tabs[0], pyatspi.ROLE_PAGE_TAB)

        line = session.line_dump().lower()
        assert "45 4e 51" in line, "ENQ never crossed the line"
        assert "02 30 30 31 32 33 03" in line, "the weight frame never crossed the line"

        forja.close()
        lente.close()
        assert forja.proc.returncode == 0, forja.proc.returncode
        assert lente.proc.returncode == 0, lente.proc.returncode
        return session.line_dump()
    except BaseException:
        for name in ("Pesoforja", "Pesolente"):
            log = os.path.join(session.work, name + ".log")
            if os.path.exists(log):
                with open(log, errors="replace") as text:
                    print(f"--- {name} output:\n{text.read()}", file=sys.stderr)
        raise
    finally:
        session.close()


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build/normal"
    # A hard bound on the whole run: a broken program fails the test, never hangs it.
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(SessionError("end-to-end run took over 120 s")))
    signal.alarm(120)
    try:
        run(build_dir)
    except (SessionError, AssertionError) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        return 1
    print("end-to-end: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""The real Pesoforja keeps its serial choices between runs: picked, window closed, started
again, shown before anything is clicked and used by the next connect."""

import os
import re
import signal
import subprocess
import sys

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from p05a_session import Session, SessionError, wait_until  # noqa: E402


def start(session):
    forja = session.launch("Pesoforja", session.end_a)
    forja.move(0, 0)
    forja.press("Configuração", pyatspi.ROLE_PAGE_TAB)
    return forja


def run(build_dir):
    session = Session(build_dir).start()
    try:
        forja = start(session)
        assert forja.chosen("Taxa de Transmissão:") == "4800"
        forja.choose("Taxa de Transmissão:", "9600")
        forja.choose("Paridade:", "ptNONE")
        forja.close()
        assert forja.proc.returncode == 0, forja.proc.returncode
        settings = os.path.join(session.work, "Pesoforja-config", "Pesoforja.INI")
        with open(settings) as stored:
            text = stored.read()
        assert "ComboBox1_ItemIndex=3\n" in text and "ComboBox2_ItemIndex=3\n" in text, text
        print("saved:\n" + text)

        forja = start(session)
        assert forja.chosen("Taxa de Transmissão:") == "9600", forja.chosen("Taxa de Transmissão:")
        assert forja.chosen("Paridade:") == "ptNONE", forja.chosen("Paridade:")
        print("restored: 9600, ptNONE")
        forja.press("Comunicação", pyatspi.ROLE_PAGE_TAB)
        forja.press("Conectar")
        wait_until("Pesoforja connected", lambda: forja.enabled("Desconectar"))
        # The other end of the null-modem shows the line speed the program asked for.
        stty = subprocess.run(["stty", "-F", session.end_a], capture_output=True, text=True, timeout=10).stdout
        assert re.search(r"\bspeed 9600 baud", stty), stty
        print("connected at 9600 baud")
        forja.close()
        assert forja.proc.returncode == 0, forja.proc.returncode
    finally:
        session.close()


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build/normal"
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(SessionError("run took over 120 s")))
    signal.alarm(120)
    try:
        run(build_dir)
    except (SessionError, AssertionError) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        return 1
    print("settings kept between runs: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""Headless demo: both tools under Xvfb over a socat null-modem, a short scripted session,
screenshots, and what crossed the line."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pair_test  # noqa: E402
from p05a_session import SessionError  # noqa: E402


def main():
    build_dir, shots_dir = sys.argv[1], sys.argv[2]
    os.makedirs(shots_dir, exist_ok=True)
    try:
        line = pair_test.run(build_dir, shots_dir)
    except (SessionError, AssertionError) as error:
        print(f"demo FAILED: {error}", file=sys.stderr)
        return 1
    print("\nWhat crossed the line (> Pesoforja to Pesolente, < Pesolente to Pesoforja):")
    for row in line.splitlines():
        if row.startswith((">", "<", " ")):
            print("  " + row)
    print(f"\nScreenshots: {shots_dir}/pair-pesoforja.png, {shots_dir}/pair-pesolente.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())

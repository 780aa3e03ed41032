# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""The one bounded wait of the suites that drive processes from Python: each suite names the
error a missed wait raises, so its own runner reports it as any other failure."""

import time


def wait_until(what, predicate, timeout=10.0, interval=0.05, error=AssertionError):
    """The predicate's first true value; raises error naming what it waited for once the time passes."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise error(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)

#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""Start-up of the Windows programs under Wine, builds side by side.

  wine_startup.py --build LABEL=BIN_DIR [--build LABEL=BIN_DIR ...] [--runs 7] [--work DIR]

Each BIN_DIR holds Pesoforja.exe and Pesolente.exe. On a private Xvfb and in one Wine prefix
(tests/windows/wine_env.sh makes it), every window of every build is started in turn, runs
interleaved so that background load falls on all alike; the time is from exec of wine to the
X server's MapNotify of a top-level window whose name starts with the program's. The first
start of each program (Wine loading its own libraries into the page cache) is not counted.
Prints the median and the spread of each, and the file size. Run with /usr/bin/python3
(Debian's, which has python3-xlib)."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from measure_windows import BenchError, Xserver, stop  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PROGRAMS = ("Pesoforja", "Pesolente")


def wait_for_named_map(xserver, title, t0, timeout=60.0):
    """Seconds from t0 to the MapNotify of a top-level window whose name starts with title."""
    def named(window):
        name = window.get_wm_name() or ""
        if isinstance(name, bytes):
            name = name.decode("latin-1")
        return name.startswith(title)
    seconds, _ = xserver.wait_for_mapped(named, t0, f"window named {title}", timeout)
    return seconds


def make_prefix(xserver, work):
    env = dict(os.environ, DISPLAY=xserver.name)
    script = f'source "{ROOT}/tests/windows/wine_env.sh" && new_prefix "$1" && echo "$WINEPREFIX"'
    out = subprocess.run(["bash", "-c", script, "-", os.path.join(work, "wine")], env=env, capture_output=True,
                         text=True)
    if out.returncode != 0:
        raise BenchError("no Wine prefix: " + out.stderr)
    return out.stdout.strip().splitlines()[-1]


def start_once(xserver, env, exe, title):
    xserver.drain()
    t0 = time.monotonic()
    proc = subprocess.Popen(["wine", exe], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        return wait_for_named_map(xserver, title, t0) * 1000
    finally:
        stop(proc)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", action="append", required=True, help="LABEL=BIN_DIR")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--work")
    args = parser.parse_args()
    builds = {}
    for item in args.build:
        label, _, folder = item.partition("=")
        for name in PROGRAMS:
            if not os.path.isfile(os.path.join(folder, name + ".exe")):
                parser.error(f"{folder} has no {name}.exe")
        builds[label] = folder

    work = args.work or tempfile.mkdtemp(prefix="p05a-wine-startup-")
    xserver = Xserver()
    prefix = None
    try:
        prefix = make_prefix(xserver, work)
        env = dict(os.environ, DISPLAY=xserver.name, WINEPREFIX=prefix, WINEDEBUG="-all")
        times = {(label, name): [] for label in builds for name in PROGRAMS}
        for run in range(args.runs + 1):
            for label, folder in builds.items():
                for name in PROGRAMS:
                    ms = start_once(xserver, env, os.path.join(folder, name + ".exe"), name)
                    if run > 0:
                        times[(label, name)].append(ms)
            if run > 0:
                print(f"run {run} of {args.runs} done", file=sys.stderr, flush=True)
        print(f"{'build':<12} {'program':<10} {'size MB':>8} {'median ms':>10} {'min':>7} {'max':>7}")
        for (label, name), values in times.items():
            size = os.path.getsize(os.path.join(builds[label], name + ".exe")) / 1e6
            print(f"{label:<12} {name:<10} {size:>8.1f} {statistics.median(values):>10.0f} "
                  f"{min(values):>7.0f} {max(values):>7.0f}")
    finally:
        if prefix:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix), check=False)
        xserver.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

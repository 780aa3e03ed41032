#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""Figures of p05a, the command-line tool, on raw pseudo-terminals:

- request to answer: "ENQ" written at the far end of a pty to the last of the seven answer bytes
  read there, for `p05a scale --on-request` (p50, p99; goal p99 <= 2 ms: no 50 ms poll);
- idle wake-ups: voluntary + involuntary context switches of every thread of
  `p05a scale --on-request` over --idle seconds with nothing arriving (goal 0 per second);
- start to port open: exec to the "--verbose" notice that the port is open (median), and the CPU
  time the program used up to then (less sensitive to other load on the machine);
- resident memory of the idle scale next to both windows' (measured under a private Xvfb, as the
  window benchmark does; goal: less than half of either).

Prints the figures and, with --summary FILE, appends rows (figure, value, target, met).
"""
import argparse
import os
import pty
import select
import statistics
import subprocess
import sys
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from measure_windows import (BenchError, Xserver, start_once, stop, thread_counters,  # noqa: E402
                             vm_rss_kib)


def raw_pty():
    master, slave = pty.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


def start_scale(exe, device):
    """Starts the scale and returns it with the seconds from exec to its open notice."""
    t0 = time.monotonic()
    proc = subprocess.Popen([exe, "scale", "--port", device, "--on-request", "--weight", "00123", "--verbose"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    line = b""
    deadline = t0 + 10
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([proc.stderr], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            stop(proc)
            raise BenchError("p05a scale did not report its port open")
        chunk = os.read(proc.stderr.fileno(), 256)
        if not chunk:
            raise BenchError("p05a scale ended: " + line.decode(errors="replace"))
        line += chunk
    seconds = time.monotonic() - t0
    if b" open: " not in line:
        stop(proc)
        raise BenchError("unexpected notice: " + line.decode(errors="replace"))
    return proc, seconds


def read_exactly(fd, count, timeout=5.0):
    got = b""
    deadline = time.monotonic() + timeout
    while len(got) < count:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            raise BenchError(f"answer incomplete: {got!r}")
        got += os.read(fd, count - len(got))
    return got


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder with cli/p05a, reader/ and simulator/")
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--idle", type=float, default=10.0, help="seconds of the idle measurement")
    parser.add_argument("--starts", type=int, default=11)
    parser.add_argument("--windows", type=int, default=3, help="starts of each window for its memory")
    parser.add_argument("--summary", help="append tab-separated rows to this file")
    args = parser.parse_args()
    exe = os.path.join(args.build, "cli", "p05a")
    rows = []

    # Start to port open, and the idle scale's memory.
    starts, cpu, rss = [], [], []
    for _ in range(args.starts):
        master, slave, device = raw_pty()
        proc, seconds = start_scale(exe, device)
        starts.append(seconds * 1000)
        cpu.append(sum(c[3] for c in thread_counters(proc.pid).values()) / 1e6)
        rss.append(vm_rss_kib(proc.pid))
        stop(proc)
        os.close(master)
        os.close(slave)
    start_ms = statistics.median(starts)
    cpu_ms = statistics.median(cpu)
    scale_kib = statistics.median(rss)
    print(f"start to port open: median {start_ms:.1f} ms over {len(starts)} starts (min {min(starts):.1f}, "
          f"max {max(starts):.1f}); CPU time up to then: median {cpu_ms:.1f} ms; load average "
          f"{os.getloadavg()[0]:.2f}")
    rows.append(("p05a scale: start to port open (median)", f"{start_ms:.1f} ms", "-", "-"))
    rows.append(("p05a scale: CPU time up to port open (median)", f"{cpu_ms:.1f} ms", "-", "-"))

    # Request to the last byte of the answer, then the idle wake-ups of the same process.
    master, slave, device = raw_pty()
    proc, _ = start_scale(exe, device)
    try:
        latencies = []
        for _ in range(args.requests):
            t0 = time.perf_counter()
            os.write(master, b"ENQ")
            answer = read_exactly(master, 7)
            latencies.append((time.perf_counter() - t0) * 1000)
            if answer != b"\x0200123\x03":
                raise BenchError(f"wrong answer {answer!r}")
        p50, p99 = percentile(latencies, 0.5), percentile(latencies, 0.99)
        print(f"request to last answer byte: p50 {p50:.3f} ms, p99 {p99:.3f} ms, max {max(latencies):.3f} ms "
              f"({len(latencies)} requests)")
        rows.append(("p05a scale: ENQ to last answer byte, p50", f"{p50:.3f} ms", "-", "-"))
        rows.append(("p05a scale: ENQ to last answer byte, p99", f"{p99:.3f} ms", "<= 2 ms",
                     "yes" if p99 <= 2 else "no"))

        # Let the answers' output finish, then count with nothing arriving.
        time.sleep(1.0)
        before = thread_counters(proc.pid)
        time.sleep(args.idle)
        after = thread_counters(proc.pid)
        wakeups = 0
        for tid, (comm, voluntary, nonvoluntary, _) in after.items():
            was = before.get(tid, (comm, 0, 0, 0))
            switches = (voluntary - was[1]) + (nonvoluntary - was[2])
            print(f"  thread {tid} ({comm}): {switches} context switches in {args.idle:.0f} s")
            wakeups += switches
        per_second = wakeups / args.idle
        print(f"idle wake-ups of p05a scale --on-request: {per_second:.2f}/s")
        rows.append(("p05a scale --on-request idle: wake-ups/s (all threads)", f"{per_second:.2f}", "0",
                     "yes" if wakeups == 0 else "no"))
    finally:
        stop(proc)
        os.close(master)
        os.close(slave)

    # Both windows' resident memory, on a private display, against the scale's.
    xserver = Xserver()
    work = os.path.join(args.build, "cli-bench-work")
    os.makedirs(work, exist_ok=True)
    try:
        for name, path in (("Pesolente", "reader/Pesolente"), ("Pesoforja", "simulator/Pesoforja")):
            kib = []
            for _ in range(args.windows):
                window, _, _, _ = start_once(xserver, work, name, os.path.join(args.build, path))
                time.sleep(1.0)  # painted and settled before memory is read, as the window bench does
                kib.append(vm_rss_kib(window.pid))
                stop(window)
            window_kib = statistics.median(kib)
            ratio = scale_kib / window_kib
            print(f"resident memory: p05a scale {scale_kib / 1024:.1f} MiB, {name} {window_kib / 1024:.1f} MiB "
                  f"= {ratio:.2f}")
            rows.append((f"resident memory, p05a scale / {name}",
                         f"{scale_kib / 1024:.1f} / {window_kib / 1024:.1f} MiB = {ratio:.2f}", "< 0.5",
                         "yes" if ratio < 0.5 else "no"))
    finally:
        xserver.close()

    if args.summary:
        with open(args.summary, "a") as out:
            for row in rows:
                out.write("\t".join(row) + "\n")


if __name__ == "__main__":
    try:
        main()
    except BenchError as error:
        print(f"measure_cli: {error}", file=sys.stderr)
        sys.exit(1)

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
  window benchmark does; goal: less than half of either);
- over a loopback TCP connection to `p05a scale --listen`: "ENQ" to the last answer byte (p50, p99);
- with `--pace` at 4800 8E2: the span from a frame's first byte to its last as read at the far end,
  against the six character times the line would take (goal: within 10 %).

Prints the figures and, with --summary FILE, appends rows (figure, value, target, met).
"""
import argparse
import os
import pty
import select
import socket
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


def start_scale(exe, device, extra=(), line=None):
    """Starts the scale and returns it with the seconds from exec to its open notice."""
    t0 = time.monotonic()
    where = line if line is not None else ["--port", device]
    proc = subprocess.Popen([exe, "scale", *where, "--on-request", "--weight", "00123", "--verbose", *extra],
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
    if b" open" not in line and b"listening" not in line:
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


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def tcp_round_trips(exe, requests):
    """ENQ to the last answer byte over loopback TCP against p05a scale --listen."""
    port = free_port()
    proc, _ = start_scale(exe, None, line=["--listen", str(port)])
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as client:
            client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            latencies = []
            for _ in range(requests):
                t0 = time.perf_counter()
                client.sendall(b"ENQ")
                answer = b""
                while len(answer) < 7:
                    chunk = client.recv(7 - len(answer))
                    if not chunk:
                        raise BenchError("the listening scale closed the connection")
                    answer += chunk
                latencies.append((time.perf_counter() - t0) * 1000)
                if answer != b"\x0200123\x03":
                    raise BenchError(f"wrong answer over TCP {answer!r}")
        return latencies
    finally:
        stop(proc)


def paced_spans(exe, frames):
    """First to last byte of each paced frame at the far end of a raw pty, in milliseconds."""
    master, slave, device = raw_pty()
    proc, _ = start_scale(exe, device, extra=["--pace"])
    try:
        spans = []
        for _ in range(frames):
            os.write(master, b"ENQ")
            first = last = None
            got = b""
            deadline = time.monotonic() + 5
            while len(got) < 7:
                ready, _, _ = select.select([master], [], [], max(0.0, deadline - time.monotonic()))
                if not ready:
                    raise BenchError(f"paced frame incomplete: {got!r}")
                chunk = os.read(master, 7 - len(got))
                now = time.perf_counter()
                if first is None:
                    first = now
                last = now
                got += chunk
            if got != b"\x0200123\x03":
                raise BenchError(f"wrong paced frame {got!r}")
            spans.append((last - first) * 1000)
            time.sleep(0.02)
        return spans
    finally:
        stop(proc)
        os.close(master)
        os.close(slave)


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
    parser.add_argument("--paced", type=int, default=50, help="paced frames measured")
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

    # A networked scale: the same request over loopback TCP.
    latencies = tcp_round_trips(exe, args.requests)
    p50, p99 = percentile(latencies, 0.5), percentile(latencies, 0.99)
    print(f"TCP request to last answer byte: p50 {p50:.3f} ms, p99 {p99:.3f} ms ({len(latencies)} requests)")
    rows.append(("p05a scale --listen: ENQ to last answer byte over loopback TCP, p50 / p99",
                 f"{p50:.3f} / {p99:.3f} ms", "p99 <= 2 ms", "yes" if p99 <= 2 else "no"))

    # A paced frame at 4800 8E2: 12 bit times a byte, so first to last byte is six bytes' time.
    line_ms = 6 * 12 / 4800 * 1000
    spans = paced_spans(exe, args.paced)
    span = statistics.median(spans)
    within = abs(span - line_ms) <= 0.1 * line_ms
    print(f"paced frame, first to last byte: median {span:.2f} ms (min {min(spans):.2f}, max {max(spans):.2f}) "
          f"against {line_ms:.2f} ms on the line")
    rows.append(("p05a scale --pace, 4800 8E2: frame's first to last byte (median of "
                 f"{len(spans)})", f"{span:.2f} ms", f"{line_ms:.1f} ms +- 10 %", "yes" if within else "no"))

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

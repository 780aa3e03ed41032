#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""Figures of p05a scale --replay on raw pseudo-terminals:

- answer delay: a capture whose answers came 2 to 40 ms after their requests, replayed answering;
  "ENQ" written at the far end to the last byte of the answer read there, less the recorded delay
  (median and p99 of the difference; goal within 1 ms), at --speed 1 and at --speed 2 (against
  half the recorded delay);
- loading: exec to the port-open notice for a capture of 1,000,000 chunks, and the peak resident
  memory by then (goal: under 2 s and 64 MB).

Prints the figures and, with --summary FILE, appends rows (figure, value, target, met).
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from measure_cli import measure_parts, percentile, raw_pty, read_exactly  # noqa: E402
from measure_windows import BenchError, stop  # noqa: E402

FRAME = b"\x0200123\x03"
START_US = 1797446760000000


def block(kind, body):
    return struct.pack("<II", kind, len(body) + 12) + body + struct.pack("<I", len(body) + 12)


def capture_header():
    return (block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1)) +
            block(1, struct.pack("<HHI", 152, 0, 0) + struct.pack("<HH", 9, 1) + b"\x06\0\0\0" + b"\0" * 4))


def packet(time_us, data, inbound):
    padded = data + b"\0" * ((4 - len(data) % 4) % 4)
    body = struct.pack("<IIIII", 0, time_us >> 32, time_us & 0xFFFFFFFF, len(data), len(data)) + padded
    return block(6, body + struct.pack("<HHI", 2, 4, 1 if inbound else 2) + b"\0" * 4)


def start_replay(exe, device, capture, extra=()):
    """Starts the replay; returns it with the seconds from exec to its open notice."""
    t0 = time.monotonic()
    proc = subprocess.Popen([exe, "scale", "--port", device, "--replay", capture, "--verbose", *extra],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    notice = proc.stderr.readline()
    seconds = time.monotonic() - t0
    if b" open" not in notice:
        stop(proc)
        raise BenchError("p05a scale --replay did not open its port: " + notice.decode(errors="replace"))
    return proc, seconds


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise BenchError("no VmHWM")


def answer_delays(exe, folder, exchanges, speed):
    """Measured less recorded (scaled) answer delay of each exchange, in milliseconds."""
    recorded = [2 + (i * 7) % 39 for i in range(exchanges)]
    path = os.path.join(folder, "delays.pcapng")
    with open(path, "wb") as out:
        out.write(capture_header())
        t = START_US
        for delay in recorded:
            out.write(packet(t, b"ENQ", False))
            out.write(packet(t + delay * 1000, FRAME, True))
            t += 100_000
    master, slave, device = raw_pty()
    proc, _ = start_replay(exe, device, path, ["--speed", str(speed)])
    try:
        differences = []
        for delay in recorded:
            t0 = time.perf_counter()
            os.write(master, b"ENQ")
            answer = read_exactly(master, len(FRAME))
            differences.append((time.perf_counter() - t0) * 1000 - delay / speed)
            if answer != FRAME:
                raise BenchError(f"wrong answer {answer!r}")
        return differences
    finally:
        stop(proc)
        os.close(master)
        os.close(slave)


def load_figures(exe, folder, chunks):
    path = os.path.join(folder, "large.pcapng")
    with open(path, "wb") as out:
        out.write(capture_header())
        for i in range(chunks // 2):
            t = START_US + i * 100_000
            out.write(packet(t, b"ENQ", False))
            out.write(packet(t + 3_000, FRAME, True))
    size_mb = os.path.getsize(path) / 1e6
    master, slave, device = raw_pty()
    proc, seconds = start_replay(exe, device, path)
    try:
        return seconds, peak_rss_kib(proc.pid), size_mb
    finally:
        stop(proc)
        os.close(master)
        os.close(slave)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder with cli/p05a")
    parser.add_argument("--exchanges", type=int, default=300)
    parser.add_argument("--chunks", type=int, default=1_000_000)
    parser.add_argument("--summary", help="append tab-separated rows to this file")
    args = parser.parse_args()
    exe = os.path.join(args.build, "cli", "p05a")
    with tempfile.TemporaryDirectory() as folder:
        return measure_parts("measure_replay", [("p05a scale --replay", lambda rows: measure(exe, folder, args, rows))],
                             args.summary)


def measure(exe, folder, args, rows):
    for speed in (1, 2):
        differences = answer_delays(exe, folder, args.exchanges, speed)
        p50, p99 = percentile(differences, 0.5), percentile(differences, 0.99)
        print(f"--speed {speed}: replayed answer delay less recorded: p50 {p50:+.3f} ms, p99 {p99:+.3f} ms "
              f"({len(differences)} answers)")
        met = abs(p50) <= 1 and abs(p99) <= 1
        rows.append((f"p05a scale --replay --speed {speed}: answer delay less recorded, p50 / p99",
                     f"{p50:+.3f} / {p99:+.3f} ms", "within 1 ms", "yes" if met else "no"))
    print(f"writing a capture of {args.chunks} chunks ...", flush=True)
    seconds, kib, size_mb = load_figures(exe, folder, args.chunks)
    print(f"capture of {args.chunks} chunks ({size_mb:.1f} MB): exec to port open {seconds:.2f} s, "
          f"peak resident memory {kib / 1024:.1f} MiB")
    rows.append((f"p05a scale --replay: load {args.chunks} chunks, exec to port open", f"{seconds:.2f} s",
                 "< 2 s", "yes" if seconds < 2 else "no"))
    rows.append((f"p05a scale --replay: peak memory with {args.chunks} chunks", f"{kib / 1024:.1f} MiB",
                 "< 64 MB", "yes" if kib * 1024 < 64e6 else "no"))


if __name__ == "__main__":
    sys.exit(main())

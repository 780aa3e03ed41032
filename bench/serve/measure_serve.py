#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""Figures of `p05a serve`, the bench playing the scales on raw pseudo-terminals and the clients
over loopback (no traffic leaves the machine; every loop is bounded in count and time):

- latency: a frame written on a scale's line to a WebSocket client receiving its reading, p50 and
  p99 over --changes changes, and alternating with it the same frame written on a second line read
  by `p05a read` to its record arriving on a pipe (goal: serve adds at most 1 ms at p99);
- http: `GET /api/scales/ID` with 100 clients at once (curl's parallel transfers), p50 and p99
  of the request time (goal p99 <= 5 ms on a quiet machine);
- clients: 500 WebSocket clients on a bridge reading 16 scales, --readings changes on one scale,
  each client must receive every reading (none dropped); the bridge's resident memory with the
  16 scales and the 500 clients, after a frame on every scale;
- idle: the bridge's context switches, every thread, over --idle seconds with 16 scales polled
  (every 200 ms, answered at once by the bench with an unchanged weight), against the polls the
  scales got in the same time (goal: only the polls, at most two wake-ups a poll: its timer and its
  answer), and the bridge's CPU time.

Prints the figures and, with --summary FILE, appends rows (figure, value, target, met)."""
import argparse
import asyncio
import functools
import json
import os
import select
import subprocess
import sys
import tempfile
import threading
import time

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from measure_cli import measure_parts, percentile, raw_pty, wait_for_notice  # noqa: E402
from measure_windows import BenchError, progress, stop, thread_counters, vm_rss_kib  # noqa: E402

SCALES = 16
CLIENTS = 500
HTTP_CLIENTS = 100


def frame(field):
    return b"\x02" + field.encode() + b"\x03"


def write_config(work, devices, streaming):
    path = os.path.join(work, "scales.ini")
    with open(path, "w") as out:
        for i, device in enumerate(devices):
            out.write(f"[scale s{i}]\nport={device}\n")
            if streaming:
                # The bench sends when it likes; no silence within a run makes a scale offline.
                out.write("request=none\nsilent-after=600000\n")
            out.write("\n")
    return path


class Bridge:
    """`p05a serve --config FILE` on a free loopback port; standard error to a file, so that
    nothing it says can hold it back."""

    def __init__(self, exe, work, config):
        self.log = os.path.join(work, f"serve-{time.monotonic_ns()}.log")
        with open(self.log, "wb") as err:
            self.proc = subprocess.Popen([exe, "serve", "--config", config, "--http", "127.0.0.1:0"],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        deadline = time.monotonic() + 20
        while True:
            said = open(self.log, encoding="utf-8", errors="replace").read()
            for line in said.splitlines():
                if line.startswith("p05a: serving http://"):
                    self.url = line.split()[-1].rstrip("/")
                    self.ws = "ws" + self.url[len("http"):] + "/api/ws"
                    return
            if self.proc.poll() is not None or time.monotonic() > deadline:
                stop(self.proc)
                raise BenchError(f"p05a serve did not say where it serves: {said}")
            time.sleep(0.02)

    def close(self):
        stop(self.proc)


async def next_reading(socket, field, timeout=10.0):
    """Waits for the reading message with this field."""
    deadline = time.monotonic() + timeout
    while True:
        message = json.loads(await asyncio.wait_for(socket.recv(), max(0.01, deadline - time.monotonic())))
        # The first frame since the line opened comes as "online", every other change as "reading".
        if message.get("event") in ("reading", "online") and message["reading"].get("field") == field:
            return


def read_record(proc, field, pending, timeout=10.0):
    """Reads `p05a read`'s standard output up to the record with this field; what is left is kept."""
    deadline = time.monotonic() + timeout
    wanted = field.encode()
    while True:
        lines = pending[0].split(b"\n")
        for index, line in enumerate(lines[:-1]):
            if wanted in line:
                pending[0] = b"\n".join(lines[index + 1:])
                return
        ready, _, _ = select.select([proc.stdout], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(proc.stdout.fileno(), 65536) if ready else b""
        if not chunk:
            raise BenchError(f"p05a read gave no record of {field}")
        pending[0] += chunk


async def latency(exe, work, changes):
    """Frame written to reading received, through the bridge to a WebSocket client and through
    `p05a read` to its record, alternating change by change."""
    served, slave_a, device_a = raw_pty()
    direct, slave_b, device_b = raw_pty()
    bridge = Bridge(exe, work, write_config(work, [device_a], streaming=True))
    reader = subprocess.Popen([exe, "read", "--port", device_b, "--verbose"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # What reaches the line before the reader has it open is emptied away by its opening.
    wait_for_notice(reader, "p05a read", lambda line: b" open" in line)
    via_bridge, via_read = [], []
    try:
        async with websockets.connect(bridge.ws, ping_interval=None, max_size=2**20) as socket:
            pending = [b""]
            # Both lines open and read: a first frame through each.
            os.write(served, frame("99999"))
            await next_reading(socket, "99999")
            os.write(direct, frame("99999"))
            read_record(reader, "99999", pending)
            last_said = time.monotonic()
            for k in range(changes):
                field = f"{k % 99999:05d}"
                for way in ((0, 1) if k % 2 == 0 else (1, 0)):
                    t0 = time.perf_counter()
                    if way == 0:
                        os.write(served, frame(field))
                        await next_reading(socket, field)
                        via_bridge.append((time.perf_counter() - t0) * 1000)
                    else:
                        os.write(direct, frame(field))
                        read_record(reader, field, pending)
                        via_read.append((time.perf_counter() - t0) * 1000)
                if time.monotonic() - last_said >= 10:
                    progress(f"latency: {k + 1} of {changes} changes each way")
                    last_said = time.monotonic()
        return via_bridge, via_read
    finally:
        stop(reader)
        bridge.close()
        for fd in (served, slave_a, direct, slave_b):
            os.close(fd)


def http_requests(exe, work, requests):
    """GET /api/scales/ID, HTTP_CLIENTS at once, by curl's parallel transfers: each transfer's
    total time as curl measured it."""
    master, slave, device = raw_pty()
    bridge = Bridge(exe, work, write_config(work, [device], streaming=True))
    try:
        os.write(master, frame("00123"))
        url = bridge.url + "/api/scales/s0"
        config = os.path.join(work, "curl.txt")
        with open(config, "w") as out:
            for _ in range(requests):
                out.write(f'url = "{url}"\noutput = "/dev/null"\n')
        command = ["curl", "-s", "--parallel", "--parallel-immediate", "--parallel-max", str(HTTP_CLIENTS),
                   "-w", "%{http_code} %{time_total}\\n", "-K", config]
        subprocess.run(command, capture_output=True, timeout=120, check=True)  # warm-up, not counted
        result = subprocess.run(command, capture_output=True, timeout=120, check=True)
        times, statuses = [], {}
        for line in result.stdout.decode().splitlines():
            status, seconds = line.split()
            statuses[status] = statuses.get(status, 0) + 1
            times.append(float(seconds) * 1000)
        if statuses != {"200": requests}:
            raise BenchError(f"GET answers: {statuses}")
        return times
    finally:
        bridge.close()
        os.close(master)
        os.close(slave)


async def many_clients(exe, work, readings):
    """CLIENTS WebSocket clients on a bridge of SCALES streaming scales: readings changes on the
    first scale, each client counting what it received; then a frame on every scale and the
    bridge's resident memory."""
    ptys = [raw_pty() for _ in range(SCALES)]
    bridge = Bridge(exe, work, write_config(work, [device for _, _, device in ptys], streaming=True))
    sockets = []
    try:
        for start in range(0, CLIENTS, 50):
            sockets += await asyncio.gather(*(websockets.connect(bridge.ws, ping_interval=None, max_size=2**20,
                                                                 open_timeout=30)
                                              for _ in range(start, min(CLIENTS, start + 50))))
        fields = [f"{10000 + k:05d}" for k in range(readings)]
        wanted = set(fields)
        got = [set() for _ in sockets]

        async def count(index, socket):
            try:
                while True:
                    message = json.loads(await socket.recv())
                    if message.get("event") not in ("reading", "online"):
                        continue
                    field = message["reading"].get("field")
                    if field in wanted:
                        got[index].add(field)
                    elif field == "99999":
                        return
            except websockets.exceptions.ConnectionClosed:
                return

        counters = [asyncio.ensure_future(count(i, s)) for i, s in enumerate(sockets)]
        master = ptys[0][0]
        started = time.monotonic()
        for field in fields:
            os.write(master, frame(field))
            await asyncio.sleep(0.02)  # a scale's pace: 50 frames a second
        os.write(master, frame("99999"))
        await asyncio.wait(counters, timeout=60)
        elapsed = time.monotonic() - started
        received = sum(len(g) for g in got)
        short = sum(1 for g in got if len(g) < readings)
        for i, (fd, _, _) in enumerate(ptys):
            os.write(fd, frame(f"{i:05d}"))
        await asyncio.sleep(1.0)  # every client's messages written out before memory is read
        rss = vm_rss_kib(bridge.proc.pid)
        return received, short, elapsed, rss
    finally:
        for socket in sockets:
            await socket.close()
        bridge.close()
        for fd, slave, _ in ptys:
            os.close(fd)
            os.close(slave)


def idle(exe, work, seconds):
    """The bridge polling SCALES scales, each answered at once with an unchanged weight: its context
    switches over seconds, and the polls the scales got meanwhile."""
    ptys = [raw_pty() for _ in range(SCALES)]
    bridge = Bridge(exe, work, write_config(work, [device for _, _, device in ptys], streaming=False))
    masters = {fd: b"" for fd, _, _ in ptys}
    polls = [0]
    deadline = [time.monotonic() + 3600]

    def answer_for(duration):
        end = time.monotonic() + duration
        while time.monotonic() < min(end, deadline[0]):
            ready, _, _ = select.select(list(masters), [], [], 0.05)
            for fd in ready:
                masters[fd] += os.read(fd, 256)
                while b"ENQ" in masters[fd]:
                    masters[fd] = masters[fd].split(b"ENQ", 1)[1]
                    os.write(fd, frame("00123"))
                    polls[0] += 1

    try:
        answer_for(3.0)  # every scale online and settled
        # The bridge's counters are read in this thread, so the answering runs beside them.
        answering = threading.Thread(target=answer_for, args=(seconds + 2.0,), daemon=True)
        answering.start()
        time.sleep(1.0)
        before, polls_before = thread_counters(bridge.proc.pid), polls[0]
        time.sleep(seconds)
        after, polls_after = thread_counters(bridge.proc.pid), polls[0]
        answering.join()
        wakeups = cpu_ns = 0
        for tid, (comm, voluntary, nonvoluntary, cpu) in after.items():
            was = before.get(tid, (comm, 0, 0, 0))
            switches = (voluntary - was[1]) + (nonvoluntary - was[2])
            print(f"  thread {tid} ({comm}): {switches} context switches in {seconds:.0f} s")
            wakeups += switches
            cpu_ns += cpu - was[3]
        return wakeups, polls_after - polls_before, cpu_ns / 1e9 / seconds
    finally:
        deadline[0] = 0
        bridge.close()
        for fd, slave, _ in ptys:
            os.close(fd)
            os.close(slave)


def rerun(args, part):
    return f"bench/serve/measure_serve.py --build {args.build} --only {part}"


def measure_latency(exe, work, args, rows):
    progress(f"latency: {args.changes} changes through the bridge and through p05a read, alternating "
             f"({rerun(args, 'latency')}); load average {os.getloadavg()[0]:.2f}")
    bridge, read = asyncio.run(latency(exe, work, args.changes))
    b50, b99, r50, r99 = (percentile(bridge, 0.5), percentile(bridge, 0.99), percentile(read, 0.5),
                          percentile(read, 0.99))
    added = b99 - r99
    print(f"frame to WebSocket reading: p50 {b50:.3f} ms, p99 {b99:.3f} ms, max {max(bridge):.3f} ms; frame to "
          f"p05a read's record: p50 {r50:.3f} ms, p99 {r99:.3f} ms ({len(bridge)} changes each)")
    rows.append(("p05a serve: frame to WebSocket reading, p50 / p99", f"{b50:.3f} / {b99:.3f} ms", "-", "-"))
    rows.append(("p05a read: the same frames to its record, p50 / p99", f"{r50:.3f} / {r99:.3f} ms", "-", "-"))
    rows.append(("p05a serve: added at p99 over p05a read", f"{added:.3f} ms", "<= 1 ms",
                 "yes" if added <= 1 else "no"))


def measure_http(exe, work, args, rows):
    progress(f"http: {args.requests} GET /api/scales/ID, {HTTP_CLIENTS} at once ({rerun(args, 'http')}); load "
             f"average {os.getloadavg()[0]:.2f}")
    times = http_requests(exe, work, args.requests)
    p50, p99 = percentile(times, 0.5), percentile(times, 0.99)
    print(f"GET /api/scales/ID, {HTTP_CLIENTS} at once: p50 {p50:.3f} ms, p99 {p99:.3f} ms, max "
          f"{max(times):.3f} ms ({len(times)} requests)")
    rows.append((f"p05a serve: GET /api/scales/ID, {HTTP_CLIENTS} clients at once, p50 / p99",
                 f"{p50:.3f} / {p99:.3f} ms", "p99 <= 5 ms", "yes" if p99 <= 5 else "no"))


def measure_clients(exe, work, args, rows):
    progress(f"clients: {CLIENTS} WebSocket clients, {SCALES} scales, {args.readings} readings "
             f"({rerun(args, 'clients')}); load average {os.getloadavg()[0]:.2f}")
    received, short, elapsed, rss = asyncio.run(many_clients(exe, work, args.readings))
    sent = CLIENTS * args.readings
    print(f"{CLIENTS} WebSocket clients: {received} of {sent} readings received in {elapsed:.1f} s, "
          f"{short} clients short; resident memory with {SCALES} scales and {CLIENTS} clients "
          f"{rss / 1024:.1f} MiB")
    rows.append((f"p05a serve: {CLIENTS} WebSocket clients x {args.readings} readings, received / sent",
                 f"{received} / {sent}", "all", "yes" if received == sent else "no"))
    rows.append((f"p05a serve: resident memory, {SCALES} scales and {CLIENTS} clients", f"{rss / 1024:.1f} MiB",
                 "-", "-"))


def measure_idle(exe, work, args, rows):
    progress(f"idle: {SCALES} scales polled, {args.idle:.0f} s ({rerun(args, 'idle')}); load average "
             f"{os.getloadavg()[0]:.2f}")
    wakeups, polls, cpu = idle(exe, work, args.idle)
    per_second, poll_rate = wakeups / args.idle, polls / args.idle
    per_poll = wakeups / polls if polls else float("inf")
    print(f"idle bridge, {SCALES} scales polled: {per_second:.1f} wake-ups/s for {poll_rate:.1f} polls/s "
          f"({per_poll:.2f} a poll), CPU {cpu * 100:.2f} %")
    rows.append((f"p05a serve idle, {SCALES} scales polled: CPU time", f"{cpu * 100:.2f} %", "-", "-"))
    rows.append((f"p05a serve idle, {SCALES} scales polled: wake-ups/s (all threads) / polls/s",
                 f"{per_second:.1f} / {poll_rate:.1f} = {per_poll:.2f} a poll", "<= 2 a poll (timer, answer)",
                 "yes" if per_poll <= 2 else "no"))


PARTS = (("latency", measure_latency), ("http", measure_http), ("clients", measure_clients), ("idle", measure_idle))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder with cli/p05a")
    parser.add_argument("--changes", type=int, default=2000)
    parser.add_argument("--requests", type=int, default=2000, help="GET requests, HTTP_CLIENTS at once")
    parser.add_argument("--readings", type=int, default=200, help="readings each of the 500 clients must get")
    parser.add_argument("--idle", type=float, default=10.0, help="seconds of the idle measurement")
    parser.add_argument("--only", choices=("all", *(name for name, _ in PARTS)), default="all")
    parser.add_argument("--summary", help="append tab-separated rows to this file")
    args = parser.parse_args()
    exe = os.path.join(args.build, "cli", "p05a")
    with tempfile.TemporaryDirectory(prefix="p05a-servebench-") as work:
        parts = [(f"p05a serve {name}", functools.partial(measure, exe, work, args))
                 for name, measure in PARTS if args.only in ("all", name)]
        return measure_parts("measure_serve", parts, args.summary)

if __name__ == "__main__":
    sys.exit(main())

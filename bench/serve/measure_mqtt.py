#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""Figures of `p05a serve --mqtt`, with Debian's mosquitto on a free loopback port (a
configuration of its own) and mosquitto_sub as the consumer; the scales are raw pseudo-terminals
the bench writes frames into:

- latency: a frame written on a scale's line to mosquitto_sub printing its reading, p50 and p99
  over --changes changes (spread over LATENCY_SCALES scales, each changed at most every 110 ms so
  that the ten-a-second bound never holds one back), alternating with the same frame through
  `p05a read` to its record (goal: the bridge and the broker add at most 2 ms at p99);
- stream: STREAM_SCALES scales on one bridge, each sending a frame every 50 ms for --seconds (six
  different weights, then one held for four frames: 14 changes and 2 captures a second each): the
  bridge's CPU time and resident memory, the readings a second each scale's topic got (at most
  10), and the captured weights delivered against those the bridge counted (all).

Prints the figures and, with --summary FILE, appends rows (figure, value, target, met)."""
import argparse
import functools
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure_cli import free_port, measure_parts, percentile, raw_pty, wait_for_notice  # noqa: E402
from measure_serve import Bridge, frame, read_record, write_config  # noqa: E402
from measure_windows import BenchError, progress, stop, thread_counters, vm_rss_kib  # noqa: E402

LATENCY_SCALES = 32
STREAM_SCALES = 100
THROTTLE_S = 0.110


class Broker:
    """mosquitto on a free loopback port, nothing system-wide."""

    def __init__(self, work):
        self.port = free_port()
        conf = os.path.join(work, "mosquitto.conf")
        with open(conf, "w") as out:
            out.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                      f"max_queued_messages 100000\n")
        broker = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
        self.proc = subprocess.Popen([broker, "-c", conf], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    stop(self.proc)
                    raise BenchError("mosquitto did not listen")
                time.sleep(0.02)

    def url(self):
        return f"mqtt://127.0.0.1:{self.port}"

    def close(self):
        stop(self.proc)


def subscribe(broker, topic, qos=0):
    """mosquitto_sub printing "TOPIC PAYLOAD" a line, each written out as it comes."""
    return subprocess.Popen(["stdbuf", "-oL", "mosquitto_sub", "-p", str(broker.port), "-q", str(qos), "-t", topic,
                             "-v"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def with_bridge_section(config, broker):
    with open(config, "a") as out:
        out.write(f"[bridge]\nmqtt={broker.url()}\nmqtt-client-id=bench\n")
    return config


def latency(exe, work, changes):
    broker = Broker(work)
    lines = [raw_pty() for _ in range(LATENCY_SCALES)]
    direct, slave_b, device_b = raw_pty()
    bridge = Bridge(exe, work, with_bridge_section(
        write_config(work, [device for _, _, device in lines], streaming=True), broker))
    subscriber = subscribe(broker, "p05a/+/reading")
    reader = subprocess.Popen([exe, "read", "--port", device_b, "--verbose"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wait_for_notice(reader, "p05a read", lambda line: b" open" in line)
    via_mqtt, via_read = [], []
    try:
        published, pending = [b""], [b""]
        # Every line open and read, and the subscription standing: a first frame through each.
        for index, (master, _, _) in enumerate(lines):
            os.write(master, frame("99999"))
            read_record(subscriber, f'p05a/s{index}/reading {{"scale": "s{index}", "state": "stable", '
                                    f'"field": "99999"', published)
        os.write(direct, frame("99999"))
        read_record(reader, "99999", pending)
        changed = [time.monotonic()] * LATENCY_SCALES
        last_said = time.monotonic()
        for k in range(changes):
            field = f"{k % 99999:05d}"
            scale = k % LATENCY_SCALES
            wait = changed[scale] + THROTTLE_S - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            for way in ((0, 1) if k % 2 == 0 else (1, 0)):
                t0 = time.perf_counter()
                if way == 0:
                    os.write(lines[scale][0], frame(field))
                    read_record(subscriber, f'"field": "{field}"', published)
                    via_mqtt.append((time.perf_counter() - t0) * 1000)
                    changed[scale] = time.monotonic()
                else:
                    os.write(direct, frame(field))
                    read_record(reader, field, pending)
                    via_read.append((time.perf_counter() - t0) * 1000)
            if time.monotonic() - last_said >= 10:
                progress(f"latency: {k + 1} of {changes} changes each way")
                last_said = time.monotonic()
        return via_mqtt, via_read
    finally:
        stop(reader)
        stop(subscriber)
        bridge.close()
        broker.close()
        for master, slave, _ in lines:
            os.close(master)
            os.close(slave)
        os.close(direct)
        os.close(slave_b)


def stream_field(scale, tick):
    """Six different weights, then one held for four frames: a capture each ten frames."""
    step = tick + scale * 3
    cycle, place = divmod(step, 10)
    if place < 6:
        return f"{1000 + place * 11 + scale:05d}"
    return f"{5000 + (cycle % 500) * 2 + scale % 2:05d}"


class Counter(threading.Thread):
    """Reads a subscriber's lines: readings counted by topic, captured weights by (scale, seq)."""

    def __init__(self, proc):
        super().__init__(daemon=True)
        self.proc = proc
        self.readings = {}
        self.captured = set()
        self.messages = 0
        self.start()

    def run(self):
        seq = re.compile(rb'"seq": (\d+)')
        for line in self.proc.stdout:
            topic, _, payload = line.partition(b" ")
            self.messages += 1
            if topic.endswith(b"/captured"):
                self.captured.add((topic, int(seq.search(payload).group(1))))
            elif topic.endswith(b"/reading"):
                self.readings[topic] = self.readings.get(topic, 0) + 1


def metric_sum(url, name):
    text = urllib.request.urlopen(url + "/metrics", timeout=10).read().decode()
    return sum(int(float(line.split()[-1])) for line in text.splitlines() if line.startswith(name))


def stream(exe, work, seconds):
    broker = Broker(work)
    lines = [raw_pty() for _ in range(STREAM_SCALES)]
    config = with_bridge_section(write_config(work, [device for _, _, device in lines], streaming=True), broker)
    bridge = Bridge(exe, work, config)
    readings = Counter(subscribe(broker, "p05a/+/reading"))
    captured = Counter(subscribe(broker, "p05a/+/captured", qos=1))
    try:
        # Each subscription stands once the bridge's first readings arrive through it.
        for index, (master, _, _) in enumerate(lines):
            os.write(master, frame("00001"))
        deadline = time.monotonic() + 20
        while len(readings.readings) < STREAM_SCALES and time.monotonic() < deadline:
            time.sleep(0.05)
        if len(readings.readings) < STREAM_SCALES:
            raise BenchError(f"only {len(readings.readings)} scales' readings came through the broker")
        start_readings = sum(readings.readings.values())
        before = thread_counters(bridge.proc.pid)
        t0 = time.monotonic()
        ticks = int(seconds * 20)
        last_said = t0
        for tick in range(ticks):
            due = t0 + tick * 0.05
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            for index, (master, _, _) in enumerate(lines):
                os.write(master, frame(stream_field(index, tick)))
            if time.monotonic() - last_said >= 10:
                progress(f"stream: {tick * 0.05:.0f} of {seconds:.0f} s")
                last_said = time.monotonic()
        elapsed = time.monotonic() - t0
        after = thread_counters(bridge.proc.pid)
        rss = vm_rss_kib(bridge.proc.pid)
        cpu_ns = sum(cpu - before.get(tid, (0, 0, 0, 0))[3] for tid, (_, _, _, cpu) in after.items())
        reading_rate = (sum(readings.readings.values()) - start_readings) / elapsed / STREAM_SCALES
        busiest = max(readings.readings.values()) / elapsed
        # Every weight the bridge captured, delivered: waited for until the queue is empty.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            total = metric_sum(bridge.url, "p05a_serve_captured_total{")
            if len(captured.captured) >= total and metric_sum(bridge.url, "p05a_serve_mqtt_queued") == 0:
                break
            time.sleep(0.2)
        total = metric_sum(bridge.url, "p05a_serve_captured_total{")
        dropped = metric_sum(bridge.url, "p05a_serve_mqtt_dropped_total")
        return cpu_ns / 1e9 / elapsed, rss, reading_rate, busiest, len(captured.captured), total, dropped
    finally:
        bridge.close()
        stop(readings.proc)
        stop(captured.proc)
        broker.close()
        for master, slave, _ in lines:
            os.close(master)
            os.close(slave)


def rerun(args, part):
    return f"bench/serve/measure_mqtt.py --build {args.build} --only {part}"


def measure_latency(exe, work, args, rows):
    progress(f"latency: {args.changes} changes through the bridge and mosquitto and through p05a read, "
             f"alternating ({rerun(args, 'latency')}); load average {os.getloadavg()[0]:.2f}")
    mqtt, read = latency(exe, work, args.changes)
    m50, m99, r50, r99 = (percentile(mqtt, 0.5), percentile(mqtt, 0.99), percentile(read, 0.5),
                          percentile(read, 0.99))
    added = m99 - r99
    print(f"frame to mosquitto_sub's reading: p50 {m50:.3f} ms, p99 {m99:.3f} ms, max {max(mqtt):.3f} ms; frame "
          f"to p05a read's record: p50 {r50:.3f} ms, p99 {r99:.3f} ms ({len(mqtt)} changes each)")
    rows.append(("p05a serve --mqtt: frame to mosquitto_sub, p50 / p99", f"{m50:.3f} / {m99:.3f} ms", "-", "-"))
    rows.append(("p05a read beside it: frame to record, p50 / p99", f"{r50:.3f} / {r99:.3f} ms", "-", "-"))
    rows.append(("p05a serve --mqtt: added at p99 over p05a read", f"{added:.3f} ms", "<= 2 ms",
                 "yes" if added <= 2 else "no"))


def measure_stream(exe, work, args, rows):
    progress(f"stream: {STREAM_SCALES} scales every 50 ms for {args.seconds:.0f} s ({rerun(args, 'stream')}); "
             f"load average {os.getloadavg()[0]:.2f}")
    cpu, rss, rate, busiest, delivered, total, dropped = stream(exe, work, args.seconds)
    print(f"{STREAM_SCALES} scales streaming: CPU {cpu * 100:.1f} %, resident memory {rss / 1024:.1f} MiB, "
          f"readings {rate:.2f}/s a scale (busiest topic {busiest:.2f}/s), captured delivered {delivered} of "
          f"{total}, dropped {dropped}")
    label = f"p05a serve --mqtt, {STREAM_SCALES} scales every 50 ms, {args.seconds:.0f} s"
    rows.append((f"{label}: CPU / resident memory", f"{cpu * 100:.1f} % / {rss / 1024:.1f} MiB", "-", "-"))
    rows.append((f"{label}: readings a second a scale (busiest)", f"{rate:.2f} ({busiest:.2f})", "<= 10",
                 "yes" if busiest <= 10.5 else "no"))
    rows.append((f"{label}: captured delivered / captured", f"{delivered} / {total}", "all",
                 "yes" if delivered == total and dropped == 0 else "no"))


PARTS = (("latency", measure_latency), ("stream", measure_stream))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder with cli/p05a")
    parser.add_argument("--changes", type=int, default=2000)
    parser.add_argument("--seconds", type=float, default=60.0, help="of the stream")
    parser.add_argument("--only", choices=("all", *(name for name, _ in PARTS)), default="all")
    parser.add_argument("--summary", help="append tab-separated rows to this file")
    args = parser.parse_args()
    exe = os.path.join(args.build, "cli", "p05a")
    with tempfile.TemporaryDirectory(prefix="p05a-mqttbench-") as work:
        parts = [(f"p05a serve --mqtt {name}", functools.partial(measure, exe, work, args))
                 for name, measure in PARTS if args.only in ("all", name)]
        return measure_parts("measure_mqtt", parts, args.summary)


if __name__ == "__main__":
    sys.exit(main())

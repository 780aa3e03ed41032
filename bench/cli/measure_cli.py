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
  against the six character times the line would take (goal: within 10 %);
- `p05a monitor --port SCALE --pty APP` with records to /dev/null, the bench opening APP raw as a
  program would: "ENQ" to the last answer byte through the monitor to `p05a scale --pty`, and
  alternating with it the same straight to a second such scale (p50, p99 each; goal: the monitor
  adds at most 1 ms at p99); its wake-ups over --idle seconds with both lines open;
- the monitor both ways at once for --stream seconds at 115200 baud (11520 bytes/s each way, paced
  by the bench, which plays the scale on a raw pty and the program on the monitor's): every byte
  must come out at the other end, in order; the bytes are frames whose fields count up, so that a
  lost or late frame can be told;
- the monitor's resident memory after 1,000 and after --frames frames, each the answer to a
  request, in batches (goal: at most 2 MiB more).

Prints the figures and, with --summary FILE, appends rows (figure, value, target, met).
"""
import argparse
import functools
import os
import pty
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from measure_windows import (BenchError, Xserver, progress, start_once, stop,  # noqa: E402
                             thread_counters, vm_rss_kib)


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
    wait_for_notice(proc, "p05a scale", lambda line: b" open" in line or b"listening" in line)
    return proc, time.monotonic() - t0


def wait_for_notice(proc, name, wanted, timeout=10.0):
    """Reads the program's standard error up to the first line that wanted() accepts (a pty of its
    own, or the other side's line, is said first); raises with what was said when the program ends
    or says nothing of the kind in time."""
    said = b""
    deadline = time.monotonic() + timeout
    while True:
        for line in said.split(b"\n")[:-1]:
            if wanted(line):
                return line
        ready, _, _ = select.select([proc.stderr], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(proc.stderr.fileno(), 256) if ready else b""
        if not chunk:
            stop(proc)
            raise BenchError(f"{name} ended or did not report its line open: " + said.decode(errors="replace"))
        said += chunk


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


def open_raw(path):
    """The software's end of a pty the program made, opened as a program would, raw."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    return fd


def start_monitor(exe, scale_line, app_link, extra=()):
    """p05a monitor between scale_line and a pty of its own at app_link, records to /dev/null."""
    proc = subprocess.Popen([exe, "monitor", "--port", scale_line, "--pty", app_link, "--verbose", *extra],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # Its lines are named as the user named them: the verbose notice is "p05a: LINK open: ...".
    wait_for_notice(proc, "p05a monitor", lambda line: line.startswith(f"p05a: {app_link} open".encode()))
    return proc


def numbered_frames(first, count):
    """Frames whose fields count up (modulo 100000), so that a lost or late one can be told."""
    return b"".join(b"\x02%05d\x03" % ((first + k) % 100000) for k in range(count))


def round_trip(fd):
    t0 = time.perf_counter()
    os.write(fd, b"ENQ")
    answer = read_exactly(fd, 7)
    elapsed = (time.perf_counter() - t0) * 1000
    if answer != b"\x0200123\x03":
        raise BenchError(f"wrong answer {answer!r}")
    return elapsed


def monitor_round_trips(exe, work, requests, idle):
    """ENQ to the last answer byte through the monitor and, alternating with it, straight to a
    second scale of the same kind, so that the load of the moment falls on both alike; then the
    monitor's wake-ups with both its lines open and nothing arriving."""
    via, straight = [], []
    scales, monitor, fds = [], None, []
    try:
        for name in ("scale-a", "scale-b"):
            scales.append(start_scale(exe, None, line=["--pty", os.path.join(work, name)])[0])
        monitor = start_monitor(exe, os.path.join(work, "scale-a"), os.path.join(work, "app"))
        fds = [open_raw(os.path.join(work, "app")), open_raw(os.path.join(work, "scale-b"))]
        last_said = time.monotonic()
        for i in range(requests):
            pairs = ((fds[0], via), (fds[1], straight))
            for fd, latencies in (pairs if i % 2 == 0 else reversed(pairs)):
                latencies.append(round_trip(fd))
            if time.monotonic() - last_said >= 10:
                progress(f"monitor: {i + 1} of {requests} round trips each way")
                last_said = time.monotonic()
        wakeups = idle_wakeups(monitor.pid, idle)
        return via, straight, wakeups
    finally:
        for proc in ([monitor] if monitor else []) + scales:
            stop(proc)
        for fd in fds:
            os.close(fd)


def stream_damage(sent, got):
    """Bytes lost, and frames that came after a later one (the fields count up)."""
    lost = max(0, len(sent) - len(got))
    reordered, last = 0, None
    for start in range(0, len(got) - 6):
        if got[start] != 2 or got[start + 6] != 3 or not got[start + 1:start + 6].isdigit():
            continue
        field = int(got[start + 1:start + 6])
        if last is not None and (field - last) % 100000 > 50000:
            reordered += 1
        else:
            last = field
    return lost, reordered


def monitor_stream(exe, work, seconds, rate):
    """Both ways at once at rate bytes/s each for seconds: the bench plays the scale on a raw pty
    the monitor takes as --port and the software on the monitor's own pty. Returns, for each way,
    the bytes sent and the bytes that came out at the other end."""
    master, slave, device = raw_pty()
    app_link = os.path.join(work, "app-stream")
    monitor = start_monitor(exe, device, app_link, extra=["--baud", "115200", "--parity", "none",
                                                          "--stop-bits", "1"])
    app = None
    try:
        app = open_raw(app_link)
        frames = (int(seconds * rate) + 6) // 7
        # way: (writes on, reads on, the bytes to send, how many went, what came out)
        ways = {"scale -> software": [master, app, numbered_frames(0, frames)[:int(seconds * rate)], 0, bytearray()],
                "software -> scale": [app, master, numbered_frames(50000, frames)[:int(seconds * rate)], 0,
                                      bytearray()]}
        readers = {master: ways["software -> scale"][4], app: ways["scale -> software"][4]}
        for fd in (master, app):
            os.set_blocking(fd, False)
        start = time.monotonic()
        last_said = start
        quiet_since = None
        while True:
            now = time.monotonic()
            due = int(min(seconds, now - start) * rate)
            for way in ways.values():
                if way[3] < due:
                    try:
                        way[3] += os.write(way[0], way[2][way[3]:due])
                    except BlockingIOError:
                        pass  # the monitor is behind: the rest goes out with the next round
            ready, _, _ = select.select(list(readers), [], [], 0.005)
            for fd in ready:
                readers[fd] += os.read(fd, 65536)
            if now - last_said >= 10:
                said = ", ".join(f"{name} {len(way[4])}/{way[3]}" for name, way in ways.items())
                progress(f"monitor stream: {now - start:.0f} of {seconds:.0f} s, bytes received/sent: {said}")
                last_said = now
            if now - start < seconds or any(way[3] < len(way[2]) for way in ways.values()):
                continue
            if all(len(way[4]) >= way[3] for way in ways.values()):
                break
            # Sent all: what has not come within 5 s of nothing more arriving has been lost.
            if ready:
                quiet_since = None
            elif quiet_since is None:
                quiet_since = now
            elif now - quiet_since > 5:
                break
        elapsed = time.monotonic() - start
        if monitor.poll() is not None:
            raise BenchError(f"p05a monitor ended with status {monitor.returncode} during the stream")
        return {name: (way[2][:way[3]], bytes(way[4])) for name, way in ways.items()}, elapsed
    finally:
        stop(monitor)
        if app is not None:
            os.close(app)
        os.close(master)
        os.close(slave)


def write_summary(path, rows):
    """Appends the rows to scripts/bench's summary, one tab-separated line each."""
    with open(path, "a") as out:
        for row in rows:
            out.write("\t".join(row) + "\n")


def measure_parts(program, parts, summary):
    """Runs each (name, measure) part, measure(rows) adding its rows, and appends the rows to the
    summary; 1 if a part failed, else 0."""
    rows = []
    failed = False
    for name, measure in parts:
        try:
            measure(rows)
        except (BenchError, subprocess.SubprocessError, OSError) as error:
            # What was measured still goes to the table, the failure as a row of its own, and the
            # bench fails: a figure is never left out quietly.
            failed = True
            print(f"{program}: {error}", file=sys.stderr)
            rows.append((f"{name}: measurement failed", str(error)[:80].replace("\t", " ").replace("\n", " "), "-",
                         "no"))
    if summary:
        write_summary(summary, rows)
    return 1 if failed else 0


def monitor_memory(exe, work, frames, batch, checkpoints):
    """Resident memory of the monitor at each checkpoint (frames through it): the software side
    writes a batch of requests, the bench as the scale reads them and answers each with a frame,
    the software side reads every frame back before the next batch."""
    master, slave, device = raw_pty()
    app_link = os.path.join(work, "app-memory")
    monitor = start_monitor(exe, device, app_link)
    app = None
    rss = {}
    try:
        app = open_raw(app_link)
        done = 0
        start = last_said = time.monotonic()
        while done < frames:
            count = min(batch, frames - done, min(c for c in checkpoints if c > done) - done)
            os.write(app, b"ENQ" * count)
            if read_exactly(master, 3 * count) != b"ENQ" * count:
                raise BenchError("the requests did not reach the scale's side unchanged")
            answers = numbered_frames(done, count)
            os.write(master, answers)
            if read_exactly(app, len(answers)) != answers:
                raise BenchError("the frames did not reach the software's side unchanged")
            done += count
            if done in checkpoints:
                time.sleep(0.5)  # the records of the last batch written out before memory is read
                rss[done] = vm_rss_kib(monitor.pid)
            if time.monotonic() - last_said >= 10:
                progress(f"monitor memory: {done} of {frames} frames, {time.monotonic() - start:.0f} s")
                last_said = time.monotonic()
        return rss
    finally:
        stop(monitor)
        if app is not None:
            os.close(app)
        os.close(master)
        os.close(slave)


def measure_monitor(exe, args, rows):
    """The rows of p05a monitor between a scale and a program, all on raw pseudo-terminals."""
    with tempfile.TemporaryDirectory(prefix="p05a-monbench-") as work:
        progress(f"monitor: {args.requests} round trips through it and straight to a scale, then "
                 f"{args.idle:.0f} s idle; load average {os.getloadavg()[0]:.2f}")
        via, straight, wakeups = monitor_round_trips(exe, work, args.requests, args.idle)
        via50, via99 = percentile(via, 0.5), percentile(via, 0.99)
        own50, own99 = percentile(straight, 0.5), percentile(straight, 0.99)
        added = via99 - own99
        print(f"ENQ to last answer byte through p05a monitor: p50 {via50:.3f} ms, p99 {via99:.3f} ms, max "
              f"{max(via):.3f} ms; straight to the scale: p50 {own50:.3f} ms, p99 {own99:.3f} ms, max "
              f"{max(straight):.3f} ms ({len(via)} requests each, alternating)")
        rows.append(("p05a monitor: ENQ to last answer byte through it, p50 / p99",
                     f"{via50:.3f} / {via99:.3f} ms", "-", "-"))
        rows.append(("p05a monitor: the same straight to the scale's pty, p50 / p99",
                     f"{own50:.3f} / {own99:.3f} ms", "-", "-"))
        rows.append(("p05a monitor: added at p99", f"{added:.3f} ms", "<= 1 ms", "yes" if added <= 1 else "no"))
        per_second = wakeups / args.idle
        print(f"idle wake-ups of p05a monitor, both lines open: {per_second:.2f}/s")
        rows.append(("p05a monitor idle, both lines open: wake-ups/s (all threads)", f"{per_second:.2f}", "0",
                     "yes" if wakeups == 0 else "no"))

        rate = 11520
        progress(f"monitor: {args.stream:.0f} s both ways at once at {rate} bytes/s each; load average "
                 f"{os.getloadavg()[0]:.2f}")
        ways, elapsed = monitor_stream(exe, work, args.stream, rate)
        for name, (sent, got) in ways.items():
            lost, reordered = stream_damage(sent, got)
            whole = got == sent
            print(f"{name}: {len(got)} of {len(sent)} bytes came out in {elapsed:.1f} s "
                  f"({len(sent) / args.stream:.0f} bytes/s sent), lost {lost}, frames out of order {reordered}, "
                  f"{'identical' if whole else 'NOT identical'} to what was sent")
            rows.append((f"p05a monitor, 115200 baud both ways {args.stream:.0f} s: {name} bytes received / sent",
                         f"{len(got)} / {len(sent)}", "all", "yes" if whole else "no"))
            rows.append((f"p05a monitor, 115200 baud both ways: {name} lost / reordered",
                         f"{lost} / {reordered}", "0 / 0", "yes" if whole and lost == 0 and reordered == 0 else "no"))

        first = min(1000, args.frames)
        progress(f"monitor: {args.frames} frames through it, answering as many requests, in batches of "
                 f"{args.batch}; load average {os.getloadavg()[0]:.2f}")
        rss = monitor_memory(exe, work, args.frames, args.batch, sorted({first, args.frames}))
        grown = rss[args.frames] - rss[first]
        print(f"resident memory of p05a monitor: {rss[first] / 1024:.1f} MiB after {first} frames, "
              f"{rss[args.frames] / 1024:.1f} MiB after {args.frames} ({grown:+d} KiB)")
        rows.append((f"p05a monitor: resident memory after {first} / {args.frames} frames",
                     f"{rss[first] / 1024:.1f} / {rss[args.frames] / 1024:.1f} MiB ({grown / 1024:+.2f})",
                     "<= +2 MiB", "yes" if grown <= 2048 else "no"))


def idle_wakeups(pid, seconds):
    """Context switches of every thread of pid over seconds, once the output of what came before
    has finished."""
    time.sleep(1.0)
    before = thread_counters(pid)
    time.sleep(seconds)
    after = thread_counters(pid)
    wakeups = 0
    for tid, (comm, voluntary, nonvoluntary, _) in after.items():
        was = before.get(tid, (comm, 0, 0, 0))
        switches = (voluntary - was[1]) + (nonvoluntary - was[2])
        print(f"  thread {tid} ({comm}): {switches} context switches in {seconds:.0f} s")
        wakeups += switches
    return wakeups


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def measure_scale(exe, args, rows):
    """The rows of p05a scale, and its resident memory against both windows'."""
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

        wakeups = idle_wakeups(proc.pid, args.idle)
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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder with cli/p05a, reader/ and simulator/")
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--idle", type=float, default=10.0, help="seconds of the idle measurement")
    parser.add_argument("--starts", type=int, default=11)
    parser.add_argument("--windows", type=int, default=3, help="starts of each window for its memory")
    parser.add_argument("--paced", type=int, default=50, help="paced frames measured")
    parser.add_argument("--stream", type=float, default=60.0, help="seconds of the monitor's two-way stream")
    parser.add_argument("--frames", type=int, default=1000000, help="frames through the monitor for its memory")
    parser.add_argument("--batch", type=int, default=10, help="frames a batch in the monitor's memory run")
    parser.add_argument("--only", choices=("all", "scale", "monitor"), default="all",
                        help="the rows of one command alone")
    parser.add_argument("--summary", help="append tab-separated rows to this file")
    args = parser.parse_args()
    exe = os.path.join(args.build, "cli", "p05a")
    parts = [(f"p05a {command}", functools.partial(measure, exe, args))
             for command, measure in (("scale", measure_scale), ("monitor", measure_monitor))
             if args.only in ("all", command)]
    return measure_parts("measure_cli", parts, args.summary)

if __name__ == "__main__":
    sys.exit(main())

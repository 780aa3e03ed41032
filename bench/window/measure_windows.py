#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""Window-level measurements of Pesolente and Pesoforja on a private X display (Xvfb).

Start-up: time from exec to the window being mapped, taken from the X server's own MapNotify
on the root window (SubstructureNotifyMask), not by polling; resident memory (VmRSS) one second
after the map. Median of --runs runs of each program and of the floor window, interleaved so
that background load falls on all three alike.

Idle cost: context switches of each thread (/proc/PID/task/TID/status) and CPU time
(/proc/PID/task/TID/schedstat, nanoseconds) over --idle-seconds, with the port closed, then
open on a pseudo-terminal with nothing arriving. A thread that sleeps in poll() and is woken
makes one voluntary context switch per wake-up, so these counters are wake-ups, per thread:
the main (GUI) thread is where the port's poll timer and every handler of ours run; the
other threads are Qt's (the X connection reader).

Latency and the sustained stream are measured by p05a_window_bench on the same display. The
send latency is measured a second time with Qt's X shared-memory images off, to show how much
of its tail is the round trip to the X server that Qt makes before repainting the button.

Prints one table (figure, value, target, met) unless --no-table and, with --summary FILE,
appends the rows to FILE tab-separated (scripts/bench prints them with the other benchmarks);
--json FILE keeps every detail. Run with /usr/bin/python3 (Debian's, which has python3-xlib)."""

import argparse
import json
import os
import random
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import tty

import Xlib.X
import Xlib.display


class BenchError(RuntimeError):
    pass


# -- the display --------------------------------------------------------------------------------

class Xserver:
    def __init__(self):
        self.display_fd = None
        # A display number of our own: others on this machine start and stop servers too, and
        # the lowest free number is the one every -displayfd server races for.
        for _ in range(10):
            number = random.randint(200, 899)
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            if self._start(number):
                break
        else:
            raise BenchError("Xvfb did not start")
        self.root = self.x.screen().root
        # Every map and create of a top-level window is reported to us by the server.
        self.root.change_attributes(event_mask=Xlib.X.SubstructureNotifyMask)
        self.x.sync()
        self.pid_atom = self.x.intern_atom("_NET_WM_PID")

    def _start(self, number):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", f":{number}", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        # The read end stays open as long as the server runs: it writes the number and the
        # line end separately, and a closed pipe would kill it in between.
        self.display_fd = read_fd
        ready, _, _ = select.select([read_fd], [], [], 20)
        answer = os.read(read_fd, 64).decode().strip() if ready else ""
        if answer != str(number) or self.proc.poll() is not None:
            self._end()
            return False
        self.name = f":{number}"
        # The number can come before the server listens on its socket.
        deadline = time.monotonic() + 10
        while True:
            try:
                self.x = Xlib.display.Display(self.name)
                return True
            except Exception:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    self._end()
                    return False
                time.sleep(0.05)

    def _end(self):
        if self.display_fd is not None:
            os.close(self.display_fd)
            self.display_fd = None
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def drain(self):
        while self.x.pending_events():
            self.x.next_event()

    def wait_for_mapped(self, wanted, t0, what, timeout=30.0):
        """Seconds from t0 to the MapNotify of a top-level window for which wanted(window) holds, and its id.
        A window that is gone before it is asked about is not the one."""
        deadline = t0 + timeout
        while True:
            while self.x.pending_events():
                event = self.x.next_event()
                now = time.monotonic()
                if event.type != Xlib.X.MapNotify or event.override:
                    continue
                try:
                    found = wanted(event.window)
                except Exception:
                    found = False
                if found:
                    return now - t0, event.window.id
            left = deadline - time.monotonic()
            if left <= 0:
                raise BenchError(f"no {what} within {timeout:.0f} s")
            select.select([self.x.fileno()], [], [], min(left, 0.5))

    def wait_for_map(self, pid, t0, timeout=30.0):
        """Seconds from t0 to the MapNotify of a window that belongs to pid, and its id."""
        def belongs(window):
            prop = window.get_full_property(self.pid_atom, Xlib.X.AnyPropertyType)
            return prop is not None and len(prop.value) and int(prop.value[0]) == pid
        return self.wait_for_mapped(belongs, t0, f"window mapped by pid {pid}", timeout)

    def close(self):
        try:
            self.x.close()
        except Exception:
            pass
        self._end()


# -- the programs -------------------------------------------------------------------------------

def program_env(xserver, work, name, device=None):
    """A clean environment of its own for each run: no session bus (a bus address that cannot
    be reached, so Qt neither waits for nor autolaunches one: the same for the floor and for
    ours), no accessibility, the X11 platform, a private configuration folder."""
    config = os.path.join(work, name + "-config")
    os.makedirs(os.path.join(config, "p05a"), exist_ok=True)
    if device:
        with open(os.path.join(config, "p05a", "ports.ini"), "w") as ports:
            ports.write(f"[Ports]\nCOM1={device}\n")
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    return {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "HOME": work,
        "LANG": "C.UTF-8",
        "DISPLAY": xserver.name,
        "QT_QPA_PLATFORM": "xcb",
        "XDG_CONFIG_HOME": config,
        "XDG_RUNTIME_DIR": runtime,
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(work, "no-bus"),
    }


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def vm_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise BenchError("no VmRSS")


def start_once(xserver, work, name, exe, device=None):
    env = program_env(xserver, work, name, device)
    xserver.drain()
    t0 = time.monotonic()
    proc = subprocess.Popen([exe], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        seconds, window = xserver.wait_for_map(proc.pid, t0)
        # CPU time spent up to the map: less sensitive than the wall time to other load.
        cpu_ms = sum(c[3] for c in thread_counters(proc.pid).values()) / 1e6
    except BenchError:
        stop(proc)
        raise
    return proc, seconds, window, cpu_ms


def measure_startup(xserver, work, programs, runs, settle):
    results = {name: {"map_ms": [], "cpu_ms": [], "rss_kib": []} for name in programs}
    for _ in range(runs):
        for name, exe in programs.items():
            proc, seconds, _, cpu_ms = start_once(xserver, work, name, exe)
            time.sleep(settle)  # painted and settled before memory is read
            rss = vm_rss_kib(proc.pid)
            stop(proc)
            results[name]["map_ms"].append(seconds * 1000)
            results[name]["cpu_ms"].append(cpu_ms)
            results[name]["rss_kib"].append(rss)
    for data in results.values():
        data["map_ms_median"] = statistics.median(data["map_ms"])
        data["cpu_ms_median"] = statistics.median(data["cpu_ms"])
        data["rss_kib_median"] = statistics.median(data["rss_kib"])
    return results


# -- idle cost ----------------------------------------------------------------------------------

def thread_counters(pid):
    counters = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        base = f"/proc/{pid}/task/{tid}"
        try:
            with open(base + "/comm") as f:
                comm = f.read().strip()
            voluntary = nonvoluntary = 0
            with open(base + "/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        voluntary = int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches:"):
                        nonvoluntary = int(line.split()[1])
            with open(base + "/schedstat") as f:
                cpu_ns = int(f.read().split()[0])
        except FileNotFoundError:
            continue
        counters[int(tid)] = (comm, voluntary, nonvoluntary, cpu_ns)
    return counters


# Conectar's place in each window (designed geometry, inside the tab page); the tab bar's height
# depends on the style, so the click is retried a little lower and higher until the port is open.
CONNECT_BUTTON = {"Pesolente": (8 + 8 + 16 + 68, 8 + 16 + 412 + 20, 25),
                  "Pesoforja": (8 + 16 + 68, 104 + 312 + 20, 28)}


def device_open_by(pid, device):
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") == device:
                return True
        except OSError:
            pass
    return False


def click_connect(xserver, name, proc, window, device):
    x, y, tab_bar = CONNECT_BUTTON[name]
    env = {"DISPLAY": xserver.name, "PATH": "/usr/bin:/bin"}
    for dy in (0, -8, 8, -16, 16):
        subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y + tab_bar + dy), "click", "1"],
                       env=env, check=True, timeout=10)
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            if device_open_by(proc.pid, device):
                return
            time.sleep(0.05)
    raise BenchError(f"{name} did not open {device}")


def measure_idle(xserver, work, name, exe, seconds, settle):
    master, slave = os.openpty()
    tty.setraw(slave)
    device = os.ttyname(slave)
    results = {}
    try:
        proc, _, window, _ = start_once(xserver, work, name, exe, device)
        try:
            # closed: as started, never touched. open: Conectar clicked, so the window is the
            # active one (as for a person who just clicked). background: the keyboard focus then
            # goes elsewhere, as when the person turns to another program.
            for state in ("closed", "open", "background"):
                if state == "open":
                    click_connect(xserver, name, proc, window, device)
                if state == "background":
                    xserver.x.set_input_focus(Xlib.X.PointerRoot, Xlib.X.RevertToPointerRoot, Xlib.X.CurrentTime)
                    xserver.x.sync()
                # The pointer leaves the window, so no hover change lands in the count.
                subprocess.run(["xdotool", "mousemove", "1279", "799"], env={"DISPLAY": xserver.name},
                               check=True, timeout=10)
                time.sleep(settle)
                before = thread_counters(proc.pid)
                t0 = time.monotonic()
                time.sleep(seconds)
                after = thread_counters(proc.pid)
                elapsed = time.monotonic() - t0
                threads = []
                for tid, (comm, vol, nonvol, cpu) in sorted(after.items()):
                    if tid not in before:
                        continue
                    _, vol0, nonvol0, cpu0 = before[tid]
                    threads.append({"tid": tid, "name": comm, "main": tid == proc.pid,
                                    "wakeups_per_s": (vol - vol0) / elapsed,
                                    "preempted_per_s": (nonvol - nonvol0) / elapsed,
                                    "cpu_percent": (cpu - cpu0) / 1e9 / elapsed * 100})
                main = next(t for t in threads if t["main"])
                results[state] = {"seconds": elapsed, "threads": threads,
                                  "main_wakeups": round(main["wakeups_per_s"] * elapsed),
                                  "main_wakeups_per_s": main["wakeups_per_s"],
                                  "all_wakeups_per_s": sum(t["wakeups_per_s"] for t in threads),
                                  "cpu_percent": sum(t["cpu_percent"] for t in threads)}
                # Nothing may have been written to the line while idle, apart from the reader's ENQ.
                os.set_blocking(master, False)
                try:
                    results[state]["line_bytes"] = len(os.read(master, 4096))
                except BlockingIOError:
                    results[state]["line_bytes"] = 0
        finally:
            stop(proc)
    finally:
        os.close(master)
        os.close(slave)
    return results


# -- the C++ measuring program ------------------------------------------------------------------

def run_window_bench(xserver, work, bench, mode, extra, timeout, extra_env=None):
    env = program_env(xserver, work, "window_bench-" + mode)
    env.update(extra_env or {})
    out = subprocess.run([bench, mode, *extra], env=env, capture_output=True, text=True, timeout=timeout)
    lines = [line for line in out.stdout.splitlines() if line.startswith("{")]
    if not lines:
        raise BenchError(f"window_bench {mode} gave no result (exit {out.returncode}): {out.stderr[-2000:]}")
    result = json.loads(lines[-1])
    result["exit_code"] = out.returncode
    return result


# -- the table ----------------------------------------------------------------------------------

def progress(text):
    print(f"-- {text}", flush=True)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder (Release, P05A_BUILD_BENCH=ON)")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--frames", type=int, default=600)
    parser.add_argument("--stream-seconds", type=int, default=60)
    parser.add_argument("--idle-seconds", type=float, default=10)
    parser.add_argument("--only", default="startup,idle,display,send,stream")
    parser.add_argument("--summary", help="append tab-separated rows to this file")
    parser.add_argument("--json", help="write every detail to this file")
    parser.add_argument("--no-table", action="store_true", help="print progress only (the caller prints the rows)")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    exes = {"floor": os.path.join(build, "bench/window/p05a_floor_window"),
            "Pesolente": os.path.join(build, "reader/Pesolente"),
            "Pesoforja": os.path.join(build, "simulator/Pesoforja")}
    bench = os.path.join(build, "bench/window/p05a_window_bench")
    for path in [*exes.values(), bench]:
        if not os.access(path, os.X_OK):
            raise BenchError(f"missing {path}: build with -DCMAKE_BUILD_TYPE=Release -DP05A_BUILD_BENCH=ON")
    only = set(args.only.split(","))

    work = tempfile.mkdtemp(prefix="p05a-bench-win-")
    xserver = Xserver()
    details = {"load_before": load_average(), "cpus": os.cpu_count()}
    rows = []
    failure = None

    def row(figure, value, target="-", met="-"):
        rows.append((figure, value, target, met))

    def yes(ok):
        return "yes" if ok else "no"

    try:
        if "startup" in only:
            progress(f"start-up and memory: {args.runs} runs each of the floor window, Pesolente, Pesoforja")
            start = measure_startup(xserver, work, exes, args.runs, settle=1.0)
            details["startup"] = start
            floor_ms = start["floor"]["map_ms_median"]
            floor_kib = start["floor"]["rss_kib_median"]
            floor_cpu = start["floor"]["cpu_ms_median"]
            row("floor window: exec to map, median (ms)", f"{floor_ms:.1f}")
            row("floor window: CPU time to map, median (ms)", f"{floor_cpu:.1f}")
            row("floor window: resident memory, median (MiB)", f"{floor_kib / 1024:.1f}")
            for name in ("Pesolente", "Pesoforja"):
                ms = start[name]["map_ms_median"]
                kib = start[name]["rss_kib_median"]
                row(f"{name}: exec to map, median (ms)", f"{ms:.1f}")
                row(f"{name}: start-up / floor", f"{ms / floor_ms:.2f}x", "<= 1.15x", yes(ms / floor_ms <= 1.15))
                cpu = start[name]["cpu_ms_median"]
                row(f"{name}: CPU time to map / floor", f"{cpu / floor_cpu:.2f}x")
                row(f"{name}: resident memory, median (MiB)", f"{kib / 1024:.1f}")
                extra = (kib - floor_kib) / 1024
                row(f"{name}: resident memory - floor (MiB)", f"{extra:+.1f}", "<= +5.0", yes(extra <= 5.0))

        if "idle" in only:
            progress(f"idle cost: {args.idle_seconds:.0f} s in each of three states, both programs")
            details["idle"] = {}
            for name in ("Pesolente", "Pesoforja"):
                idle = measure_idle(xserver, work, name, exes[name], args.idle_seconds, settle=2.0)
                details["idle"][name] = idle
                closed = idle["closed"]
                row(f"{name}: port closed, main-thread wake-ups in {closed['seconds']:.0f} s",
                    f"{closed['main_wakeups']}", "0", yes(closed["main_wakeups"] == 0))
                row(f"{name}: port closed, all threads (wake-ups/s)", f"{closed['all_wakeups_per_s']:.1f}")
                row(f"{name}: port closed, CPU (%)", f"{closed['cpu_percent']:.3f}")
                for state, label in (("open", "active window"), ("background", "in background")):
                    data = idle[state]
                    rate = data["main_wakeups_per_s"]
                    row(f"{name}: port open idle, {label}, main-thread wake-ups/s", f"{rate:.1f}", "20 (polls)",
                        yes(19.0 <= rate <= 20.5))
                    row(f"{name}: port open idle, {label}, all threads (wake-ups/s)",
                        f"{data['all_wakeups_per_s']:.1f}")
                    row(f"{name}: port open idle, {label}, CPU (%)", f"{data['cpu_percent']:.3f}")

        if "display" in only:
            progress(f"display latency: {args.frames} frames at random moments")
            d = run_window_bench(xserver, work, bench, "display", ["--frames", str(args.frames)], 600)
            details["display"] = d
            row(f"Pesolente display latency p50 (ms, {d['samples']} frames)", f"{d['p50']:.1f}", "<= 27", yes(d["p50"] <= 27))
            row("Pesolente display latency p90 (ms)", f"{d['p90']:.1f}")
            row("Pesolente display latency p99 (ms)", f"{d['p99']:.1f}", "<= 52", yes(d["p99"] <= 52))
            row("Pesolente display latency max (ms)", f"{d['max']:.1f}")
            row("Pesolente display: frames shown / written", f"{d['samples']}/{d['frames']}", "all",
                yes(d["samples"] == d["frames"] and d["odd_fields"] == 0))

        if "send" in only:
            progress(f"send latency: {args.frames} clicks")
            s = run_window_bench(xserver, work, bench, "send", ["--frames", str(args.frames)], 600)
            details["send"] = s
            row(f"Pesoforja send latency p50 (ms, {s['samples']} sends)", f"{s['p50']:.2f}")
            row("Pesoforja send latency p99 (ms)", f"{s['p99']:.2f}", "<= 2", yes(s["p99"] <= 2))
            row("Pesoforja send latency max (ms)", f"{s['max']:.2f}")
            # Where the tail goes: Qt repaints the released button before it emits clicked(), and
            # with X shared-memory images that repaint first waits for a round trip to the server.
            row("Pesoforja send: Qt's repaint of the released button, p99 (ms)", f"{s['button_repaint']['p99']:.2f}")
            row("Pesoforja send: GUI-thread CPU per click, p99 (ms)", f"{s['handling_cpu']['p99']:.2f}")
            row("Pesoforja sends arrived whole", f"{s['samples']}/{s['frames']}", "all",
                yes(s["samples"] == s["frames"] and s["failed_sends"] == 0 and s["wrong_bytes"] == 0))
            progress(f"send latency again with Qt's X shared-memory images off (diagnostic): {args.frames} clicks")
            ns = run_window_bench(xserver, work, bench, "send", ["--frames", str(args.frames)], 600,
                                  {"QT_XCB_NO_MITSHM": "1"})
            details["send_without_shm"] = ns
            row("Pesoforja send latency p99, QT_XCB_NO_MITSHM=1 (diagnostic, ms)", f"{ns['p99']:.2f}")

        if "stream" in only:
            progress(f"sustained stream: {args.stream_seconds} s")
            st = run_window_bench(xserver, work, bench, "stream", ["--seconds", str(args.stream_seconds)],
                                  args.stream_seconds + 120)
            details["stream"] = st
            row(f"stream {st['seconds']} s: field bytes shown / sent", f"{st['kept_displayed']}/{st['kept_written']}",
                "all, in order", yes(st["identical"]))
            row("stream: throughput (bytes/s on the line)", f"{st['bytes_written'] / st['seconds']:.0f}")
            # A 10 ms pulse timer: a stall is its gap less the 10 ms it should be.
            row("stream: longest event-loop stall (ms)", f"{max(0, st['longest_loop_gap_ms'] - 10)}", "<= 100",
                yes(st["stalls_over_100ms"] == 0))
    except (BenchError, subprocess.SubprocessError, OSError) as error:
        # The rows measured so far still go to the table, with the failure as a row of its own.
        failure = str(error)
        row("window measurements stopped early", failure[:80].replace("\t", " ").replace("\n", " "), "-", "no")
        print(f"measure_windows: {failure}", file=sys.stderr)
    finally:
        xserver.close()
        shutil.rmtree(work, ignore_errors=True)

    details["load_after"] = load_average()
    row(f"window measurements: load average before / after ({details['cpus']} CPUs)",
        f"{details['load_before'].split()[0]} / {details['load_after'].split()[0]}")
    if not args.no_table:
        width = max(len(r[0]) for r in rows)
        print(f"{'figure':<{width}}  {'value':>12}  {'target':<12} met")
        for figure, value, target, met in rows:
            print(f"{figure:<{width}}  {value:>12}  {target:<12} {met}")
    if args.summary:
        with open(args.summary, "a") as out:
            for r in rows:
                out.write("\t".join(r) + "\n")
    if args.json:
        with open(args.json, "w") as out:
            json.dump(details, out, indent=2)
    return 1 if failure else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BenchError as error:
        print(f"measure_windows: {error}", file=sys.stderr)
        sys.exit(1)

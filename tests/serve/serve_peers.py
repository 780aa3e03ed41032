# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""What the serve suites share: `p05a scale` on a pty of its own, driven step by step on its
standard input; `p05a serve` reading it; and peers nobody here wrote: curl for HTTP and
Server-Sent Events, Python's websockets for the WebSocket. Every wait is bounded and waits on a
condition; every process is ended by the test that started it."""

import asyncio
import datetime
import functools
import json
import os
import re
import subprocess
import sys
import threading
import time

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import waiting  # noqa: E402

SERVING = re.compile(r"p05a: serving (http://(\S+?):(\d+)/)")
FRAME_LINE = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d) (\S{5}) ")


class PeerError(AssertionError):
    pass


# Processes here answer within milliseconds; a finer poll keeps the suites quick.
wait_until = functools.partial(waiting.wait_until, timeout=20.0, interval=0.01, error=PeerError)


def epoch_ms(stamp):
    """Milliseconds since 1970 of an ISO 8601 time with its offset."""
    return datetime.datetime.fromisoformat(stamp).timestamp() * 1000


def _drain(stream, sink, lock, parse=None):
    for raw in iter(stream.readline, b""):
        line = raw.decode("utf-8", "replace").rstrip("\n")
        with lock:
            sink.append(parse(line) if parse else line)
    stream.close()


class Scale:
    """`p05a scale --pty LINK --on-request` (or as extra says), its steps written on standard input; each frame it
    sends is kept with the time it printed for it."""

    def __init__(self, program, link, first_step="IIIII", extra=("--on-request",)):
        self.link = link
        self.lock = threading.Lock()
        self.frames = []  # (ms since 1970, field)
        self.said = []
        self.proc = subprocess.Popen([program, "scale", "--pty", link, *extra],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        threading.Thread(target=_drain, args=(self.proc.stdout, self.frames, self.lock, self._frame),
                         daemon=True).start()
        threading.Thread(target=_drain, args=(self.proc.stderr, self.said, self.lock), daemon=True).start()
        self.step(first_step)
        wait_until(f"the scale's pty {link}", lambda: os.path.exists(link))

    @staticmethod
    def _frame(line):
        match = FRAME_LINE.match(line)
        return (epoch_ms(match.group(1)), match.group(2)) if match else (None, line)

    def step(self, text):
        """Writes one step; returns the time it was written (ms since 1970)."""
        at = time.time() * 1000
        self.proc.stdin.write(text.encode() + b"\n")
        self.proc.stdin.flush()
        return at

    def sent(self, field, after_ms=0.0):
        """The times of the frames with this field sent at or after after_ms."""
        with self.lock:
            return [at for at, f in self.frames if f == field and at is not None and at >= after_ms]

    def stop(self):
        stop(self.proc)


class Serve:
    """`p05a serve` on a free port, its URL read from the line it says once listening."""

    def __init__(self, program, args, host="127.0.0.1"):
        self.lock = threading.Lock()
        self.said = []
        self.proc = subprocess.Popen([program, "serve", "--http", f"{host}:0", *args], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        threading.Thread(target=_drain, args=(self.proc.stderr, self.said, self.lock), daemon=True).start()

        def serving():
            if self.proc.poll() is not None:
                raise PeerError(f"p05a serve ended with status {self.proc.returncode}: {self.said}")
            with self.lock:
                for line in self.said:
                    match = SERVING.search(line)
                    if match:
                        return match
            return None

        match = wait_until("p05a serve to say where it serves", serving)
        self.url = match.group(1).rstrip("/")
        self.host, self.port = match.group(2), int(match.group(3))
        self.ws_url = "ws" + self.url[len("http"):]

    def stop(self):
        stop(self.proc)


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Response:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def json(self):
        return json.loads(self.body)

    def header(self, name):
        return self.headers.get(name.lower())


def curl(url, *args, timeout=30):
    """One request by curl; the status, the headers (names in lower case) and the body."""
    result = subprocess.run(["curl", "-sS", "--max-time", str(timeout), "-D", "-", *args, url],
                            capture_output=True, timeout=timeout + 10)
    if result.returncode != 0:
        raise PeerError(f"curl {url} failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    head, _, body = result.stdout.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return Response(int(lines[0].split()[1]), headers, body.decode("utf-8", "replace"))


class Background:
    """A curl request left to run (a long poll); result() waits for its answer."""

    def __init__(self, url, *args, timeout=60):
        self.answer = None
        self.error = None

        def run():
            try:
                self.answer = curl(url, *args, timeout=timeout)
            except Exception as error:  # noqa: BLE001 - handed to the test by result()
                self.error = error

        self.thread = threading.Thread(target=run, daemon=True)
        self.thread.start()

    def result(self, timeout=70):
        self.thread.join(timeout)
        if self.error:
            raise self.error
        if self.answer is None:
            raise PeerError("a background request gave no answer")
        return self.answer


class EventStream:
    """Server-Sent Events read by `curl -N`: each event as (event name, id, data as JSON)."""

    def __init__(self, url, *args):
        self.lock = threading.Lock()
        self.events = []
        self.proc = subprocess.Popen(["curl", "-sS", "-N", *args, url], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        name, ident, data = None, None, []
        for raw in iter(self.proc.stdout.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            if line == "":
                if data:
                    with self.lock:
                        self.events.append((name or "message", ident, json.loads("\n".join(data))))
                name, ident, data = None, None, []
            elif line.startswith(":"):
                continue
            else:
                field, _, value = line.partition(":")
                value = value[1:] if value.startswith(" ") else value
                if field == "event":
                    name = value
                elif field == "id":
                    ident = value
                elif field == "data":
                    data.append(value)

    def snapshot(self):
        with self.lock:
            return list(self.events)

    def stop(self):
        stop(self.proc)


class WebSocketClient:
    """Python's websockets in a thread of its own, keeping every message as JSON; how the
    connection was refused or closed is kept too."""

    def __init__(self, url, headers=None, origin=None, first=None, connect_to=None):
        """connect_to: (host, port) to connect to instead of the URL's, which stays the Host."""
        self.lock = threading.Lock()
        self.messages = []
        self.refused = None  # the HTTP status of a refused upgrade
        self.closed = None  # the close code
        self.opened = threading.Event()
        self.done = threading.Event()
        self.loop = asyncio.new_event_loop()
        self._stop = None
        where = {"host": connect_to[0], "port": connect_to[1]} if connect_to else {}
        threading.Thread(target=self.loop.run_until_complete, args=(self._run(url, headers, origin, first, where),),
                         daemon=True).start()

    async def _run(self, url, headers, origin, first, where):
        self._stop = asyncio.Event()
        try:
            async with websockets.connect(url, extra_headers=headers or {}, origin=origin, open_timeout=20,
                                          max_size=2**20, **where) as socket:
                self.opened.set()
                if first is not None:
                    await socket.send(first)
                receiving = asyncio.ensure_future(self._receive(socket))
                stopping = asyncio.ensure_future(self._stop.wait())
                await asyncio.wait([receiving, stopping], return_when=asyncio.FIRST_COMPLETED)
                stopping.cancel()
                receiving.cancel()
                self.closed = socket.close_code
        except websockets.exceptions.InvalidStatusCode as error:
            self.refused = error.status_code
        except websockets.exceptions.ConnectionClosed as error:
            self.closed = error.code
        finally:
            self.done.set()

    async def _receive(self, socket):
        try:
            async for message in socket:
                with self.lock:
                    self.messages.append(json.loads(message))
        except websockets.exceptions.ConnectionClosed:
            pass

    def snapshot(self):
        with self.lock:
            return list(self.messages)

    def stop(self):
        if self._stop is not None and not self.done.is_set():
            self.loop.call_soon_threadsafe(self._stop.set)
        self.done.wait(20)

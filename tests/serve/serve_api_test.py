#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""`p05a serve` reading `p05a scale` on a pty, seen by peers nobody here wrote: curl for HTTP and
Server-Sent Events, Python's websockets for the WebSocket.

- a weighing: unstable, 00123 held, 00000, 00456 held: the reading JSON, `/weight?stable=1`
  answering 123 then 456, each captured once, the same events in the same order with growing
  seq on the event stream and the WebSocket;
- the scale's hang-up: offline within 2 s, 503 from `/weight` and `/healthz`, no weight while
  offline, then online and readings again; a stream resumed with Last-Event-ID gets nothing old;
- the guards: a token on an address other than loopback's (401 without it, the token as the
  WebSocket's first message, 1008 for a wrong one), exact allowed origins (the preflight with
  the private-network header, a WebSocket from another origin refused 403), a foreign Host
  refused on a loopback server without a token;
- the README's configuration of two scales and its curl loop, as printed.

Usage: serve_api_test.py P05A_PROGRAM"""

import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_peers import (Background, EventStream, PeerError, Scale, Serve, WebSocketClient, curl,  # noqa: E402
                         wait_until)

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)$")
# Frames of one weight the scale sends after a capture: a second capture of it would have come.
HELD_FRAMES = 6


def check(condition, what):
    if not condition:
        raise PeerError(what)


def check_reading(reading, scale, state, field, weight):
    check(set(reading) == {"scale", "state", "field", "weight", "seq", "time", "age_ms"}, f"reading keys: {reading}")
    check((reading["scale"], reading["state"], reading["field"], reading["weight"]) == (scale, state, field, weight),
          f"reading {reading}, wanted {scale} {state} {field} {weight}")
    check(isinstance(reading["seq"], int) and reading["seq"] >= 0, f"seq {reading['seq']!r}")
    check(TIME.match(reading["time"]) is not None, f"time {reading['time']!r}")
    check(isinstance(reading["age_ms"], int) and reading["age_ms"] >= 0, f"age_ms {reading['age_ms']!r}")


def events_of(messages):
    """(event, state, field, weight, seq) of each WebSocket message or event stream's data."""
    return [(m["event"], m["reading"]["state"], m["reading"]["field"], m["reading"]["weight"], m["reading"]["seq"])
            for m in messages]


def waiting_polls(serve):
    """Long polls the server holds now."""
    found = re.search(r'^p05a_serve_clients\{kind="waiting"\} (\d+)$', curl(serve.url + "/metrics").body, re.M)
    return int(found.group(1)) if found else 0


# A new frame's reading comes as "reading", or as "online" when it is the first since the line opened.
FRAME_EVENTS = ("reading", "online")


def has(messages, event, field=None, state=None):
    events = event if isinstance(event, tuple) else (event,)
    return any(m["event"] in events and (field is None or m["reading"]["field"] == field)
               and (state is None or m["reading"]["state"] == state) for m in messages)


def weighing_and_hangup(program, work):
    link = os.path.join(work, "s1")
    scale = Scale(program, link, "IIIII")
    serve = Serve(program, ["--scale", f"truck={link}"])
    ws = sse = None
    try:
        ws = WebSocketClient(serve.ws_url + "/api/ws")
        sse = EventStream(serve.url + "/api/scales/truck/events")
        for name, peer in (("WebSocket", ws), ("event stream", sse)):
            wait_until(f"unstable on the {name}",
                       lambda peer=peer: has([e if isinstance(e, dict) else e[2] for e in peer.snapshot()],
                                             FRAME_EVENTS, "IIIII"))

        answer = curl(serve.url + "/api/scales/truck")
        check(answer.status == 200 and answer.header("content-type").startswith("application/json"),
              f"GET /api/scales/truck: {answer.status} {answer.headers}")
        check_reading(answer.json(), "truck", "unstable", "IIIII", None)
        listed = curl(serve.url + "/api/scales").json()
        check([r["scale"] for r in listed["scales"]] == ["truck"], f"GET /api/scales: {listed}")
        print("GET /api/scales/truck:", answer.body.strip())

        # Each long poll is asked before its weight is on the scale.
        captures = []
        for weight in (123, 456):
            waiter = Background(serve.url + "/api/scales/truck/weight?stable=1&timeout=30000")
            # The poll waits at the server before the weight is put on.
            wait_until("the long poll at the server", lambda: waiting_polls(serve) == 1)
            scale.step(f"{weight:05d}")
            answer = waiter.result()
            check(answer.status == 200, f"/weight?stable=1: {answer.status} {answer.body}")
            check_reading(answer.json(), "truck", "stable", f"{weight:05d}", weight)
            captures.append(answer.json()["weight"])
            # The weight stays while the scale sends it again and again: a second capture of it
            # would come among these frames.
            wait_until(f"{HELD_FRAMES} more frames of {weight:05d}",
                       lambda: len(scale.sent(f"{weight:05d}")) >= HELD_FRAMES + 3)
            if weight == 123:
                scale.step("00000")
                wait_until("zero on the WebSocket", lambda: has(ws.snapshot(), "reading", "00000"))
        print("/weight?stable=1 answered", captures)
        check(captures == [123, 456], f"captured {captures}")

        # The hang-up: offline at once, 503 while it lasts, no weight meanwhile.
        hung = scale.step("hangup 4000") / 1000
        wait_until("offline on the WebSocket", lambda: has(ws.snapshot(), "offline"), timeout=10)
        offline_after = time.time() - hung
        print(f"offline on the WebSocket {offline_after * 1000:.0f} ms after the hang-up step was written")
        check(offline_after <= 2.0, f"offline came {offline_after:.2f} s after the hang-up")
        started = time.monotonic()
        answer = curl(serve.url + "/api/scales/truck/weight?timeout=10000")
        check(answer.status == 503 and time.monotonic() - started < 5, f"/weight while offline: {answer.status}")
        check(curl(serve.url + "/healthz").status == 503, "/healthz while offline")
        check_reading(curl(serve.url + "/api/scales/truck").json(), "truck", "offline", None, None)
        print("while offline: /weight 503 at once, /healthz 503, the reading offline with no weight")
        scale.step("00789")
        for name, peer in (("WebSocket", ws), ("event stream", sse)):
            wait_until(f"00789 on the {name} after the hang-up",
                       lambda peer=peer: has([e if isinstance(e, dict) else e[2] for e in peer.snapshot()],
                                             FRAME_EVENTS, "00789"), timeout=30)
        check(curl(serve.url + "/healthz").status == 200, "/healthz once the scale is back")

        # Both streams carry the same events in the same order. Each began with the present reading
        # as a "reading"; after it, the live events of the one that connected later must match the
        # other's from the same event on, one for one.
        by_ws = events_of(ws.snapshot())
        streamed = sse.snapshot()
        by_sse = events_of([data for _, _, data in streamed])
        check([name for name, _, _ in streamed] == [e[0] for e in by_sse], "event names differ from the data's")
        live_ws, live_sse = by_ws[1:], by_sse[1:]
        check(live_ws and live_sse, f"no live events: {by_ws} / {by_sse}")
        earlier, later = (live_ws, live_sse) if live_sse[0] in live_ws else (live_sse, live_ws)
        check(later[0] in earlier, f"the streams share no event:\n{by_ws}\n{by_sse}")
        start = earlier.index(later[0])
        common = min(len(earlier) - start, len(later))
        check(earlier[start:start + common] == later[:common], f"WebSocket and event stream differ:\n{by_ws}\n{by_sse}")
        events = by_sse
        for event in events:
            print("  ", event)
        seqs = [e[4] for e in events]
        check(all(a <= b for a, b in zip(seqs, seqs[1:])), f"seq goes back: {seqs}")
        readings = [e for e in events if e[0] in FRAME_EVENTS and e[1] not in ("offline", "waiting")]
        check(all(a[4] < b[4] for a, b in zip(readings, readings[1:])), f"reading seq does not grow: {readings}")
        check([e[3] for e in events if e[0] == "captured"] == [123, 456], f"captured events: {events}")
        fields = [e[2] for e in readings]
        order = [f for f in ("IIIII", "00123", "00000", "00456", "00789") if f in fields]
        check(order == ["IIIII", "00123", "00000", "00456", "00789"] and
              [fields.index(f) for f in order] == sorted(fields.index(f) for f in order),
              f"the readings' fields in order: {fields}")
        off = next(i for i, e in enumerate(events) if e[0] == "offline")
        back = next(i for i, e in enumerate(events) if e[0] == "online" and i > off)
        check(all(e[2] is None and e[3] is None for e in events[off:back]),
              f"a weight between offline and online: {events[off:back]}")
        ids = [ident for _, ident, _ in streamed]
        check(all(ident is not None for ident in ids) and len(set(ids)) == len(ids), f"event ids: {ids}")

        # A stream resumed after the capture of 456 gets what came after it, never older.
        resume_at = next(ident for name, ident, data in streamed
                         if name == "captured" and data["reading"]["weight"] == 456)
        old = {ident for ident in ids[:ids.index(resume_at) + 1]}
        resumed = EventStream(serve.url + "/api/scales/truck/events", "-H", f"Last-Event-ID: {resume_at}")
        try:
            scale.step("00790")
            wait_until("00790 on the resumed stream",
                       lambda: has([d for _, _, d in resumed.snapshot()], FRAME_EVENTS, "00790"))
            again = [ident for _, ident, _ in resumed.snapshot()]
            check(not old.intersection(again), f"the resumed stream got old events again: {again}")
            check(has([d for _, _, d in resumed.snapshot()], "offline"),
                  "the resumed stream lacks the offline event that came after its last one")
            print(f"resumed with Last-Event-ID {resume_at}: {len(again)} events, none older")
        finally:
            resumed.stop()
    finally:
        for peer in (ws, sse):
            if peer:
                peer.stop()
        serve.stop()
        scale.stop()


def guards(program, work):
    # A token on another address than the loopback one; the address named is still a loopback
    # address, so that no test traffic leaves the machine.
    link = os.path.join(work, "s2")
    token_file = os.path.join(work, "token")
    with open(token_file, "w") as out:
        out.write("s3cret-token\n")
    scale = Scale(program, link, "00042")
    served = []
    try:
        # An address other than loopback's without a token is refused before anything opens.
        refused = subprocess.run([program, "serve", "--scale", f"bench={link}", "--http", "0.0.0.0:0"],
                                 capture_output=True, text=True, timeout=30)
        check(refused.returncode == 2 and "--token-file" in refused.stderr,
              f"--http 0.0.0.0:0 without a token: status {refused.returncode}, {refused.stderr!r}")
        serve = Serve(program, ["--scale", f"bench={link}", "--token-file", token_file,
                                "--allow-origin", "http://page.example"], host="127.0.0.2")
        served.append(serve)
        url = serve.url + "/api/scales/bench"
        cases = [((), 401), (("-H", "Authorization: Bearer wrong"), 401),
                 (("-H", "Authorization: Bearer s3cret-token"), 200)]
        for args, status in cases:
            answer = curl(url, *args)
            check(answer.status == status, f"GET {url} {args}: {answer.status}, wanted {status}")
            if status == 401:
                check("error" in answer.json(), f"401 without an error text: {answer.body}")
        check(curl(serve.url + "/").status == 200, "the page itself needs no token")
        print("token: 401 without it and with a wrong one, 200 with it; the page needs none")

        preflight = curl(url, "-X", "OPTIONS", "-H", "Origin: http://page.example",
                         "-H", "Access-Control-Request-Method: GET",
                         "-H", "Access-Control-Request-Headers: authorization",
                         "-H", "Access-Control-Request-Private-Network: true")
        check(preflight.status in (200, 204), f"preflight: {preflight.status}")
        check(preflight.header("access-control-allow-origin") == "http://page.example",
              f"preflight's allowed origin: {preflight.headers}")
        check(preflight.header("access-control-allow-private-network") == "true",
              f"preflight's private-network header: {preflight.headers}")
        stranger = curl(url, "-X", "OPTIONS", "-H", "Origin: http://other.example",
                        "-H", "Access-Control-Request-Method: GET")
        check(stranger.header("access-control-allow-origin") is None, f"CORS for another origin: {stranger.headers}")
        cors = curl(url, "-H", "Origin: http://page.example", "-H", "Authorization: Bearer s3cret-token")
        check(cors.status == 200 and cors.header("access-control-allow-origin") == "http://page.example",
              f"GET from the allowed origin: {cors.status} {cors.headers}")
        print("CORS: the allowed origin's preflight with Access-Control-Allow-Private-Network: true; none for others")

        ws = serve.ws_url + "/api/ws"
        sockets = {
            "the token as first message": WebSocketClient(ws, first='{"token": "s3cret-token"}'),
            "the token in the header": WebSocketClient(ws, headers={"Authorization": "Bearer s3cret-token"}),
            "a wrong token": WebSocketClient(ws, first='{"token": "nope"}'),
            "another origin": WebSocketClient(ws, origin="http://other.example", first='{"token": "s3cret-token"}'),
            "the allowed origin": WebSocketClient(ws, origin="http://page.example", first='{"token": "s3cret-token"}'),
        }
        try:
            for name in ("the token as first message", "the token in the header", "the allowed origin"):
                wait_until(f"the reading on a WebSocket with {name}",
                           lambda name=name: has(sockets[name].snapshot(), FRAME_EVENTS, "00042"))
            wait_until("the wrong token's close", lambda: sockets["a wrong token"].done.is_set())
            check(sockets["a wrong token"].closed == 1008 and not sockets["a wrong token"].snapshot(),
                  f"a wrong token: closed {sockets['a wrong token'].closed}, got {sockets['a wrong token'].snapshot()}")
            wait_until("the other origin's refusal", lambda: sockets["another origin"].done.is_set())
            check(sockets["another origin"].refused == 403, f"another origin: {sockets['another origin'].refused}")
        finally:
            for socket in sockets.values():
                socket.stop()
        print("WebSocket: the token as header or first message; a wrong one closed 1008; another origin 403")
        serve.stop()

        # Without a token, on loopback: the Host header is the guard.
        serve = Serve(program, ["--scale", f"bench={link}"])
        served.append(serve)
        url = serve.url + "/api/scales/bench"
        for host, status in ((f"127.0.0.1:{serve.port}", 200), (f"localhost:{serve.port}", 200),
                             (f"scale.example:{serve.port}", 403), (f"127.0.0.1.example:{serve.port}", 403)):
            answer = curl(url, "-H", f"Host: {host}")
            check(answer.status == status, f"Host {host}: {answer.status}, wanted {status}")
        wsocket = WebSocketClient(f"ws://scale.example:{serve.port}/api/ws", connect_to=(serve.host, serve.port))
        wait_until("the foreign Host's WebSocket to end", lambda: wsocket.done.is_set())
        check(wsocket.refused == 403, f"WebSocket with a foreign Host: {wsocket.refused}")
        print("Host: its own address and localhost answered, other names 403 (also for a WebSocket)")
    finally:
        for serve in served:
            serve.stop()
        scale.stop()


def readme_recipes(program, work):
    """The README's configuration of two scales, their ports made ptys here (no other line is
    reached), and its curl loop as printed, on the port the bridge took."""
    text = open(README, encoding="utf-8").read()
    section = text[text.index("### Serving the weight"):]
    config = re.search(r"```ini\n(.*?)```", section, re.S).group(1)
    loop = re.search(r"```sh\n(while true; do\n.*?done >> weighed.jsonl)\n", section, re.S).group(1)
    names = re.findall(r"^\[scale (\S+)\]$", config, re.M)
    check(names == ["truck", "counter"], f"the README's scales: {names}")
    links = [os.path.join(work, name) for name in names]
    truck = Scale(program, links[0], "00000")
    # The counter sends by itself (request=none), as the README's does.
    counter = Scale(program, links[1], "00042", extra=("--every", "100"))
    ports = iter(links)
    with open(os.path.join(work, "scales.ini"), "w", encoding="utf-8") as out:
        out.write(re.sub(r"^port=.*$", lambda _: "port=" + next(ports), config, flags=re.M))
    serve = Serve(program, ["--config", os.path.join(work, "scales.ini")])
    script = None
    try:
        wait_until("both scales online in the configuration's order", lambda: [
            (r["scale"], r["state"]) for r in curl(serve.url + "/api/scales").json()["scales"]]
            == [("truck", "stable"), ("counter", "stable")])
        script = subprocess.Popen(["bash", "-c", loop.replace("127.0.0.1:8405", f"127.0.0.1:{serve.port}")],
                                  cwd=work, start_new_session=True, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        weighed = os.path.join(work, "weighed.jsonl")
        wait_until("the loop's long poll at the server", lambda: waiting_polls(serve) == 1)
        truck.step("00123")
        wait_until("123 in weighed.jsonl", lambda: os.path.exists(weighed) and '"weight": 123' in open(weighed).read())
        lines = open(weighed).read().splitlines()
        check(len(lines) == 1, f"weighed.jsonl: {lines}")
        check_reading(json.loads(lines[0]), "truck", "stable", "00123", 123)
        print(f"the README's two scales served in order; its curl loop wrote {lines[0]}")
    finally:
        if script:
            os.killpg(script.pid, signal.SIGTERM)
            script.wait(timeout=10)
        serve.stop()
        truck.stop()
        counter.stop()


def main():
    program = os.path.abspath(sys.argv[1])
    passed = failed = 0
    for case in (weighing_and_hangup, guards, readme_recipes):
        with tempfile.TemporaryDirectory(prefix="p05a-serve-api-") as work:
            print(f"== {case.__name__}", flush=True)
            try:
                case(program, work)
                passed += 1
                print(f"{case.__name__}: passed", flush=True)
            except Exception as error:  # noqa: BLE001 - each case reports and the next one runs
                failed += 1
                print(f"{case.__name__}: FAILED: {error}", flush=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

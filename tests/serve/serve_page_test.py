#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""The page of `p05a serve` in headless Chromium (Debian's chromium and chromium-driver, through
Selenium), the bridge reading `p05a scale` on a pty:

- each new weight shows on the page: the time from the scale printing its frame to the page's
  text changing is measured for every change (the issue asks for 300 ms: the median must keep it;
  each change must show at all within a bound a loaded machine keeps);
- a captured weight shows once; the scale's hang-up shows "Offline" within 2 s with no weight,
  and the weight comes back after it;
- a copy of the page served from another origin gets no data (neither the API nor the
  WebSocket), unless the bridge allows that origin;
- a bridge with a token: the page asks for it in a labelled form, keeps it for the session and
  shows the weight;
- the README's page of ten lines works as printed.

Usage: serve_page_test.py P05A_PROGRAM [--shots DIR]"""

import argparse
import http.server
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_peers import PeerError, Scale, Serve, stop, wait_until  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PAGE = os.path.join(ROOT, "serve", "web", "index.html")
README = os.path.join(ROOT, "README.md")
CHANGES = 20
GOAL_MS = 300
# A change that never shows is a fault; one that shows late on a loaded machine is measured.
SHOW_BOUND_S = 10

# Kept by the page under test: every text the weight and the state of each scale took, with the
# moment (ms since 1970) it took it.
RECORDER = """
window.__seen = [];
const watch = (node, kind, scale) => new MutationObserver(() => {
  window.__seen.push([Date.now(), scale, kind, node.textContent]);
}).observe(node, {childList: true, characterData: true, subtree: true});
for (const card of document.querySelectorAll('section.scale')) {
  watch(card.querySelector('.weight'), 'weight', card.dataset.scale);
  watch(card.querySelector('.state'), 'state', card.dataset.scale);
}
"""


class Browser:
    def __init__(self, work):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    "--window-size=1100,900", "--no-first-run", "--disable-background-networking",
                    f"--user-data-dir={os.path.join(work, 'chromium')}"):
            options.add_argument(arg)
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.set_page_load_timeout(60)

    def open(self, url):
        self.driver.get(url)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def card(self, scale):
        found = self.driver.find_elements(By.CSS_SELECTOR, f'section.scale[data-scale="{scale}"]')
        return found[0] if found else None

    def text(self, scale, part):
        return self.js("const c = document.querySelector(`section.scale[data-scale='${arguments[0]}']`);"
                       "return c ? c.querySelector('.' + arguments[1]).textContent : null;", scale, part)

    def seen(self):
        return self.js("return window.__seen || [];")

    def quit(self):
        self.driver.quit()


class OtherOrigin:
    """A second tiny HTTP server on another port, serving a copy of the page that names the bridge
    (named once the bridge runs, so that the bridge may allow this server's origin)."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder)

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def name_bridge(self, bridge):
        page = open(PAGE, encoding="utf-8").read()
        marker = '<meta name="p05a-server" content="">'
        if marker not in page:
            raise PeerError("the page has no p05a-server meta tag to name the bridge in")
        with open(os.path.join(self.folder, "index.html"), "w", encoding="utf-8") as out:
            out.write(page.replace(marker, f'<meta name="p05a-server" content="{bridge}">'))

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def check(condition, what):
    if not condition:
        raise PeerError(what)


def first_seen(browser, scale, kind, text, after_ms):
    for at, s, k, t in browser.seen():
        if s == scale and k == kind and t == text and at >= after_ms:
            return at
    return None


def weights_and_hangup(program, work, browser):
    link = os.path.join(work, "s1")
    scale = Scale(program, link, "IIIII")
    serve = Serve(program, ["--scale", f"truck={link}"])
    try:
        browser.open(serve.url + "/")
        wait_until("the truck's card, unstable", lambda: browser.text("truck", "state") == "Unstable")
        check(browser.text("truck", "weight") == "—", "a weight shown while unstable")
        live = browser.js("return document.querySelector(`section.scale[data-scale='truck'] .now`)"
                          ".getAttribute('aria-live');")
        check(live == "polite", f"the weight's region is not a live region: {live}")
        browser.js(RECORDER)

        # Each change is put on the scale once the page shows the one before; its frame's time is
        # what the scale printed for the first frame of the new weight.
        latencies = []
        for k in range(CHANGES):
            weight = 1000 + 37 * k
            field = f"{weight:05d}"
            stepped = scale.step(field)
            shown = wait_until(f"{weight} on the page", lambda: first_seen(browser, "truck", "weight", str(weight),
                                                                           stepped - 1000), timeout=SHOW_BOUND_S)
            # The scale prints its frame once it went out; the page may have shown it by then.
            frame = min(wait_until(f"the scale's line for {field}", lambda: scale.sent(field, stepped - 1000)))
            latencies.append(shown - frame)
        p50 = statistics.median(latencies)
        ordered = sorted(latencies)
        print(f"scale's frame to the page's text, {CHANGES} changes: p50 {p50:.0f} ms, "
              f"p90 {ordered[int(0.9 * (len(ordered) - 1))]:.0f} ms, max {ordered[-1]:.0f} ms "
              f"(goal {GOAL_MS} ms; the frame's time is the scale's, in whole milliseconds)")
        check(p50 <= GOAL_MS, f"median frame to page {p50:.0f} ms, over {GOAL_MS} ms")

        # A captured weight shows once: the weight stays while the scale sends it again.
        scale.step("00777")
        wait_until("777 captured on the page", lambda: browser.text("truck", "captured").startswith("777 at "))
        held = len(scale.sent("00777"))
        wait_until("six more frames of 00777", lambda: len(scale.sent("00777")) >= held + 6)
        stepped = scale.step("00000")
        wait_until("zero on the page", lambda: first_seen(browser, "truck", "weight", "0", stepped - 1000))
        captured = browser.js("return [...document.querySelectorAll(`section.scale[data-scale='truck'] "
                              ".events li[data-event='captured']`)].map(e => e.textContent);")
        check(sum(1 for c in captured if c.endswith("captured 777")) == 1, f"captured events shown: {captured}")
        print(f"captured 777 shown once, as 'Last captured: {browser.text('truck', 'captured')}'")

        # The keyboard: Tab reaches the card's event list, its focus is drawn, Enter opens it.
        ActionChains(browser.driver).send_keys(Keys.TAB).perform()
        focused = browser.driver.switch_to.active_element
        check(focused.tag_name == "summary" and focused.text == "Recent events", f"Tab reached {focused.tag_name}")
        outline = browser.js("const s = getComputedStyle(document.activeElement);"
                             "return [s.outlineStyle, s.outlineWidth];")
        # Wider than the browser's own thin ring, which some themes hardly show.
        check(outline[0] == "solid" and float(outline[1].rstrip("px")) >= 2,
              f"focus hardly visible: outline {outline}")
        focused.send_keys(Keys.ENTER)
        captures = "section.scale[data-scale='truck'] .events li[data-event='captured']"
        item = wait_until("the event list open", lambda: [
            e for e in browser.driver.find_elements(By.CSS_SELECTOR, captures) if e.is_displayed()])
        check(any(e.text.endswith("captured 777") for e in item), "the open list lacks the capture")
        print(f"keyboard: Tab to 'Recent events' (outline {outline[1]} {outline[0]}), Enter opens it")
        hung = scale.step("hangup 3000")
        offline = wait_until("Offline on the page", lambda: first_seen(browser, "truck", "state", "Offline", hung),
                             timeout=SHOW_BOUND_S)
        print(f"'Offline' shown {offline - hung:.0f} ms after the hang-up step was written")
        check(offline - hung <= 2000, f"'Offline' shown {offline - hung:.0f} ms after the hang-up")
        check(browser.text("truck", "weight") == "—", "a weight shown while offline")
        check(browser.text("truck", "badge") == "Offline", f"badge while offline: {browser.text('truck', 'badge')}")
        scale.step("00321")
        wait_until("321 on the page after the hang-up",
                   lambda: first_seen(browser, "truck", "weight", "321", hung), timeout=30)
        seen = browser.seen()
        gone = next(i for i, e in enumerate(seen) if e[2] == "state" and e[3] == "Offline" and e[0] >= hung)
        back = next(i for i, e in enumerate(seen) if e[2] == "weight" and e[3] == "321")
        check(all(e[3] == "—" for e in seen[gone:back] if e[2] == "weight"),
              f"a weight shown between offline and the new one: {seen[gone:back]}")
        print("after the hang-up: 'Offline' with no weight, then 321 again")
    finally:
        serve.stop()
        scale.stop()


def other_origin(program, work, browser):
    served, scales, others = [], [], []
    try:
        for name, allow in (("refused", False), ("allowed", True)):
            link = os.path.join(work, name)
            scales.append(Scale(program, link, "00055"))
            site = OtherOrigin(os.path.join(work, name + "-site"))
            others.append(site)
            served.append(Serve(program, ["--scale", f"bench={link}", *(["--allow-origin", site.origin] if allow
                                                                        else [])]))
            site.name_bridge(served[-1].url)
        refused = served[0]
        site_refused, site_allowed = others

        # Allowed: the same copy of the page, from its own origin, shows the weight.
        browser.open(site_allowed.origin + "/")
        wait_until("55 on the page from an allowed origin", lambda: browser.text("bench", "weight") == "55")
        print(f"a copy of the page at {site_allowed.origin}, allowed by the bridge: shows 55")

        # Not allowed: the page's own attempt ends in an error it says, then no card is shown; a
        # WebSocket the page opens itself gets nothing and is closed.
        browser.open(site_refused.origin + "/")
        link_text = "return document.getElementById('link').textContent"
        wait_until("the page to say it cannot reach the bridge",
                   lambda: "Cannot reach the bridge" in browser.js(link_text))
        check(browser.card("bench") is None, "a scale shown to a page from another origin")
        browser.js("""window.__ws = {messages: 0, closed: null};
                      const s = new WebSocket(arguments[0]);
                      s.onmessage = () => window.__ws.messages++;
                      s.onclose = (e) => window.__ws.closed = e.code;""", refused.ws_url + "/api/ws")
        closed = wait_until("the foreign page's WebSocket to close",
                            lambda: browser.js("return window.__ws.closed;"))
        check(browser.js("return window.__ws.messages;") == 0, "the foreign page's WebSocket got messages")
        print(f"a copy at {site_refused.origin}, not allowed: no scale shown, its WebSocket closed ({closed}) "
              "with no message")
    finally:
        for site in others:
            site.stop()
        for serve in served:
            serve.stop()
        for scale in scales:
            scale.stop()


def readme_recipe(program, work, browser):
    """The README's page of ten lines, as printed there, from the origin it names (its port taken
    free), against a bridge started as the README says."""
    text = open(README, encoding="utf-8").read()
    section = text[text.index("### Serving the weight"):]
    page = re.search(r"```html\n(.*?)```", section, re.S).group(1)
    origin = re.search(r"served from\s+`(http://localhost:\d+)`", section).group(1)
    check("--allow-origin " + origin in " ".join(section.split()), "the recipe's bridge does not allow its origin")
    link = os.path.join(work, "s4")
    scale = Scale(program, link, "00088")
    site = OtherOrigin(os.path.join(work, "site"))
    local = site.origin.replace("127.0.0.1", "localhost")
    serve = Serve(program, ["--scale", f"truck={link}", "--allow-origin", local])
    try:
        with open(os.path.join(site.folder, "index.html"), "w", encoding="utf-8") as out:
            out.write(page.replace("127.0.0.1:8405", f"127.0.0.1:{serve.port}"))
        browser.open(local + "/")
        # A simple server names no character set: the page must, or its "…" reads as mojibake.
        check(browser.js("return document.characterSet;") == "UTF-8", "the README's page is not read as UTF-8")
        text_of = "return document.getElementById('weight').textContent;"
        wait_until("88 in the README's page", lambda: browser.js(text_of) == "88")
        scale.step("IIIII")
        wait_until("unstable in the README's page", lambda: browser.js(text_of) == "unstable")
        print(f"the README's page at {local}: 88, then 'unstable'")
    finally:
        serve.stop()
        site.stop()
        scale.stop()


def token(program, work, browser):
    link = os.path.join(work, "s3")
    token_file = os.path.join(work, "token")
    with open(token_file, "w") as out:
        out.write("page-token\n")
    scale = Scale(program, link, "00066")
    serve = Serve(program, ["--scale", f"bench={link}", "--token-file", token_file], host="127.0.0.2")
    try:
        browser.open(serve.url + "/")
        field = wait_until("the token form", lambda: [e for e in browser.driver.find_elements(By.ID, "token")
                                                       if e.is_displayed()])[0]
        check(field.accessible_name == "Access token", f"the token field's name: {field.accessible_name!r}")
        check(browser.driver.switch_to.active_element == field, "the token field does not have the focus")
        check(browser.card("bench") is None, "a scale shown before the token")
        field.send_keys("wrong-token", Keys.ENTER)
        wait_until("the refusal said", lambda: "refused" in browser.driver.find_element(By.ID, "token-error").text)
        browser.driver.switch_to.active_element.send_keys("page-token", Keys.ENTER)
        wait_until("66 on the page with the token", lambda: browser.text("bench", "weight") == "66")
        browser.driver.refresh()
        wait_until("66 after a reload, the token kept", lambda: browser.text("bench", "weight") == "66")
        check(not browser.driver.find_element(By.ID, "token-form").is_displayed(), "asked again after a reload")
        print("token: asked in a labelled form with the focus, a wrong one refused, the right one kept for the "
              "session")
    finally:
        serve.stop()
        scale.stop()


def picture(program, work, browser, shots, seconds=150):
    """The README's picture: two scales weighing for a while, the page at a desktop's width, and at
    a phone's beside it (the latter to look at, not for the README)."""
    scripts = {"truck": "IIIII 2000\n01840 30000\nremove 1500\n00000 12000\nplace 02310 2500\n02310 30000\n"
                        "hangup 4000\n00000 15000\nplace 01275 1500\n01275 60000\n",
               "counter": "00000 4000\nplace 00125 800\n00125 9000\nrebound 400\nremove 600\n00000 5000\n"
                          "place 00342 700\n00342 12000\nremove 500\n"}
    scales, serve = [], None
    try:
        args = []
        for name, steps in scripts.items():
            path = os.path.join(work, name + ".txt")
            with open(path, "w") as out:
                out.write(steps)
            link = os.path.join(work, name)
            scales.append(subprocess.Popen([program, "scale", "--pty", link, "--on-request", "--script", path,
                                            "--loop"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
            wait_until(f"the pty {link}", lambda link=link: os.path.exists(link))
            args += ["--scale", f"{name}={link}"]
        serve = Serve(program, args)
        browser.driver.set_window_size(1100, 1000)
        browser.open(serve.url + "/")
        deadline = time.monotonic() + seconds
        wait_until("the picture's moment: both scales stable, their weights captured",
                   lambda: time.monotonic() > deadline and browser.text("truck", "state") == "Stable"
                   and browser.text("counter", "state") == "Stable" and browser.text("counter", "weight") != "0"
                   and all(browser.text(name, "captured").startswith(browser.text(name, "weight") + " at ")
                           for name in scripts),
                   timeout=seconds + 120)
        browser.driver.save_screenshot(os.path.join(shots, "serve-page.png"))
        browser.driver.set_window_size(420, 1400)
        time.sleep(1.5)  # the chart is drawn again at the new width on its next tick
        browser.driver.save_screenshot(os.path.join(work, "..", "serve-page-phone.png"))
        print(f"pictures: {os.path.join(shots, 'serve-page.png')}, and the phone's width in the work folder")
    finally:
        if serve:
            serve.stop()
        for proc in scales:
            stop(proc)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--shots", help="also make the README's picture, serve-page.png, in this folder")
    parser.add_argument("--keep", help="keep the work folder (with the phone-width picture) here")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    passed = failed = 0
    work = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="p05a-serve-page-")
    os.makedirs(work, exist_ok=True)
    browser = None
    try:
        browser = Browser(work)
        cases = (("weights_and_hangup", lambda w: weights_and_hangup(program, w, browser)),
                 ("other_origin", lambda w: other_origin(program, w, browser)),
                 ("token", lambda w: token(program, w, browser)),
                 ("readme_recipe", lambda w: readme_recipe(program, w, browser)))
        if args.shots:
            cases += (("picture", lambda w: picture(program, w, browser, os.path.abspath(args.shots))),)
        for name, case in cases:
            folder = os.path.join(work, name)
            os.makedirs(folder)
            print(f"== {name}", flush=True)
            try:
                case(folder)
                passed += 1
                print(f"{name}: passed", flush=True)
            except (PeerError, WebDriverException) as error:
                failed += 1
                print(f"{name}: FAILED: {error}", flush=True)
    finally:
        if browser:
            browser.quit()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

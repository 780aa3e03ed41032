#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""The README's CI recipe, run with bash exactly as the README prints it (only COM1 and COM2
mapped to a socat null-modem), twenty times against the README's own settling scale.

Usage: readme_example_test.py P05A_PROGRAM README.md"""
import functools
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import waiting  # noqa: E402

RUNS = 20


# A missed wait ends the run with its message, as any other failure here does.
wait_until = functools.partial(waiting.wait_until, interval=0.02, error=SystemExit)


def main():
    program, readme = sys.argv[1], sys.argv[2]
    text = open(readme, encoding="utf-8").read()
    section = re.search(r"^## Command line\n(.*?)^## ", text, re.S | re.M)
    if not section:
        sys.exit("README.md has no 'Command line' section")
    block = re.search(r"```sh\n(.*?)```", section.group(1), re.S).group(1)
    commands = [line for line in block.splitlines() if line.strip() and not line.lstrip().startswith("#")]
    settle = next(c for c in commands if c.startswith("printf 'IIIII"))
    scale = next(c for c in commands if c.startswith("p05a scale") and "settle.txt" in c)
    read = next(c for c in commands if c.startswith("p05a read") and "--timeout" in c)
    print("settle script:", settle)
    print("scale:        ", scale)
    print("CI check:     ", read)

    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ)
        env["PATH"] = os.path.dirname(os.path.abspath(program)) + os.pathsep + env.get("PATH", "")
        env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        os.makedirs(os.path.join(work, "config", "p05a"))
        a, b = os.path.join(work, "a"), os.path.join(work, "b")
        with open(os.path.join(work, "config", "p05a", "ports.ini"), "w") as ports:
            ports.write(f"[Ports]\nCOM1={a}\nCOM2={b}\n")
        socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={a}", f"pty,raw,echo=0,link={b}"])
        scale_process = None
        try:
            wait_until("the null-modem links", lambda: os.path.exists(a) and os.path.exists(b))
            subprocess.run(["bash", "-c", settle], cwd=work, env=env, check=True)
            scale_process = subprocess.Popen(["bash", "-c", "exec " + scale], cwd=work, env=env)
            failures = 0
            for run in range(1, RUNS + 1):
                result = subprocess.run(["bash", "-o", "pipefail", "-c", read], cwd=work, env=env,
                                        capture_output=True, text=True, timeout=60)
                ok = result.returncode == 0
                records = os.path.join(work, "records.csv")
                if ok and "records.csv" in read:
                    lines = open(records, encoding="utf-8").read().splitlines()
                    ok = bool(lines) and ',frame,"01234",' in lines[-1]
                print(f"run {run} of {RUNS}: {'passed' if ok else 'FAILED'} (status {result.returncode})",
                      flush=True)
                if not ok:
                    failures += 1
                    print(result.stdout, result.stderr)
                if scale_process.poll() is not None:
                    sys.exit(f"the scale ended with status {scale_process.returncode}")
            print(f"{RUNS - failures} passed, {failures} failed")
            return 1 if failures else 0
        finally:
            if scale_process and scale_process.poll() is None:
                scale_process.terminate()
                scale_process.wait(timeout=10)
            socat.terminate()
            socat.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())

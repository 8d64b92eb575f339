#!/usr/bin/env python3
"""The product itself on the stub title's disc (tests/vlm/stub), as a player
starts it, each run with a home of its own and no sound card:

- start-up: from starting the program to its first presented picture, with
  the window shown; cold is the first run in a fresh home, warm a run after
  it in the same home;
- fields: a fixed number of fields unpaced, with the window hidden (the
  render device still presents to it) and shown at internal scale 1 and 2,
  as the performance meter splits them (its "perf" run-end report) and as a
  whole on the clock.

Needs an X server for the window (run it as
tests/render/with_xvfb bench/title/stub_title_runs.py build) and the build's
orvanta and vlm_stub_disc targets. Prints best and median of several runs.
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

FIELDS = 600
START_UP_RUNS = 5
FIELD_RUNS = 3
FIRST_PICTURE = "first picture presented"


def product_environment(home, extra):
    environment = {
        key: value
        for key, value in os.environ.items()
        if not key.startswith("ORVANTA_") and key not in ("APPDIR", "XDG_CONFIG_HOME")
    }
    environment.update(
        {
            "HOME": os.path.join(home, "home"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "SDL_AUDIO_DRIVER": "dummy",
            "SDL_VIDEO_DRIVER": "x11",
        }
    )
    environment.update(extra)
    return environment


def run_product(build, home, extra):
    """Runs the product; returns the seconds to the first presented picture
    (None when none was), the seconds of the whole run and its output."""
    work = os.path.join(home, "work")
    os.makedirs(work, exist_ok=True)
    environment = product_environment(home, extra)
    environment["ORVANTA_VLM_DISC"] = os.path.join(build, "tests", "vlm", "vlm_stub.chd")
    start = time.monotonic()
    process = subprocess.Popen(
        [os.path.join(build, "game", "orvanta")],
        cwd=work,
        env=environment,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    first_picture = None
    lines = []
    for line in process.stdout:
        if first_picture is None and FIRST_PICTURE in line:
            first_picture = time.monotonic() - start
        lines.append(line)
    status = process.wait()
    whole = time.monotonic() - start
    if status != 0:
        sys.exit("stub_title_runs: the product ended with status {}:\n{}".format(status, "".join(lines[-40:])))
    return first_picture, whole, lines


def best_and_median(values):
    return "best {:.1f} ms, median {:.1f} ms".format(min(values) * 1e3, statistics.median(values) * 1e3)


def start_up(build):
    window = {"ORVANTA_SHOW_WINDOW": "1", "ORVANTA_NATIVE_FRAMES": "1", "ORVANTA_DEBUG": "playcheck"}
    cold = []
    warm = []
    for _ in range(START_UP_RUNS):
        with tempfile.TemporaryDirectory(prefix="orvanta-stub-start-") as home:
            for runs in (cold, warm):
                first_picture, _, lines = run_product(build, home, window)
                if first_picture is None:
                    sys.exit("stub_title_runs: no picture was presented:\n" + "".join(lines[-40:]))
                runs.append(first_picture)
    print("start-up to the first presented picture, cold: " + best_and_median(cold))
    print("start-up to the first presented picture, warm: " + best_and_median(warm))


PERF_LINE = re.compile(r"\[perf\] (cpu|gpu) ")


def fields(build, name, extra):
    wholes = []
    report = []
    for _ in range(FIELD_RUNS):
        with tempfile.TemporaryDirectory(prefix="orvanta-stub-fields-") as home:
            settings = {"ORVANTA_NOPACE": "1", "ORVANTA_NATIVE_FRAMES": str(FIELDS), "ORVANTA_DEBUG": "perf"}
            settings.update(extra)
            _, whole, lines = run_product(build, home, settings)
            wholes.append(whole / FIELDS)
            report = [line.rstrip() for line in lines if PERF_LINE.search(line)]
    print("{}: {} fields unpaced, the whole run per field: {}".format(name, FIELDS, best_and_median(wholes)))
    for line in report:
        print("    " + line[line.index("[perf]") :])


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: stub_title_runs.py <build directory>")
    build = os.path.abspath(sys.argv[1])
    start_up(build)
    fields(build, "window hidden", {})
    for scale in (1, 2):
        fields(build, "window at scale {}".format(scale), {"ORVANTA_SHOW_WINDOW": "1", "ORVANTA_IRES": str(scale)})


if __name__ == "__main__":
    main()

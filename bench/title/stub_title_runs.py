#!/usr/bin/env python3
"""The product itself on the stub title's disc (tests/vlm/stub), as a player
starts it, each run with a home of its own and no sound card:

- start-up: from starting the program to its first presented picture, with
  the window shown; cold is the first run in a fresh home, warm a run after
  it in the same home;
- fields: a fixed number of fields unpaced, with the window hidden (the
  render device still presents to it) and shown at internal scale 1 and 2,
  as a whole on the clock and as the performance meter splits each field
  turn: guest code (its "game-logic" phase), the GPU device with its record
  tap (its GPU transfers, "other"), the presenter with the planner and the
  record renderer ("present" and "replay"), audio, and the field turn's own
  host work ("pre"). The meter has no phase that parts the tap from the GPU
  model or the planner from the presenter. Ours is what the host adds to
  the console's work: the presenter's share and the field turn's own; the
  tap is ours too but is counted with the GPU device.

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
    window = {"ORVANTA_SHOW_WINDOW": "1", "ORVANTA_NATIVE_FRAMES": "1", "ORVANTA_DEBUG": "playcheck,render"}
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
# The meter's line for each field turn it metered, in CPU nanoseconds.
FRAME_LINE = re.compile(r"\[perf\] frame \d+ cpu-ns: (.*) total=(\d+)")

# The split printed per field: a name and the meter's spans it sums.
SPLIT = (
    ("guest code", ("game-logic",)),
    ("GPU device and tap", ("other",)),
    ("presenter and planner", ("present", "replay")),
    ("audio", ("audio",)),
    ("field turn's own", ("pre", "padfence")),
)
OURS = ("presenter and planner", "field turn's own")


def meter_split(lines):
    """The mean CPU seconds per metered field turn of each part of SPLIT and
    of the whole, from the meter's frame lines."""
    sums = {}
    wholes = 0
    frames = 0
    for line in lines:
        match = FRAME_LINE.search(line)
        if not match:
            continue
        spans = dict(pair.split("=") for pair in match.group(1).split())
        for name, parts in SPLIT:
            sums[name] = sums.get(name, 0) + sum(int(spans[part]) for part in parts)
        wholes += int(match.group(2))
        frames += 1
    if frames == 0:
        sys.exit("stub_title_runs: the performance meter metered no field:\n" + "".join(lines[-40:]))
    split = {name: total / frames * 1e-9 for name, total in sums.items()}
    split["whole"] = wholes / frames * 1e-9
    return split


def best_and_median_us(values):
    return "best {:8.1f} us, median {:8.1f} us".format(min(values) * 1e6, statistics.median(values) * 1e6)


def fields(build, name, extra):
    wholes = []
    splits = []
    report = []
    for _ in range(FIELD_RUNS):
        with tempfile.TemporaryDirectory(prefix="orvanta-stub-fields-") as home:
            settings = {"ORVANTA_NOPACE": "1", "ORVANTA_NATIVE_FRAMES": str(FIELDS), "ORVANTA_DEBUG": "perf"}
            settings.update(extra)
            _, whole, lines = run_product(build, home, settings)
            wholes.append(whole / FIELDS)
            splits.append(meter_split(lines))
            report = [line.rstrip() for line in lines if PERF_LINE.search(line)]
    print("{}: {} fields unpaced, the whole run per field: {}".format(name, FIELDS, best_and_median(wholes)))
    print("  the meter's CPU time of the main thread per field turn:")
    for part, _ in SPLIT + (("whole", ()),):
        print("    {:<24} {}".format(part, best_and_median_us([split[part] for split in splits])))
    shares = [sum(split[part] for part in OURS) / split["whole"] for split in splits]
    print("    ours: {:.1f}% (median; {:.1f}% to {:.1f}%)".format(
        statistics.median(shares) * 100, min(shares) * 100, max(shares) * 100))
    print("  the meter's run-end report of the last run:")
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

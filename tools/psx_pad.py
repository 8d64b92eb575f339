#!/usr/bin/env python3
"""Pad recording tools.

  psx_pad.py migrate <raw> <out>

migrate: a raw recording (one little-endian uint16 button mask per pad frame
from boot, no header) becomes a phase-keyed recording, version 1: card
identity kind 0 (the raw file does not say which card it started from) and
one unkeyed segment, so it replays frame for frame from boot. The output is
written beside its path and renamed over it.
"""

import os
import struct
import sys
import tempfile

MAGIC = b"PSXPADPH"
VERSION = 1
CARD_UNKNOWN = 0
ANY_PHASE = 0xFFFFFFFFFFFFFFFF
MAX_SEGMENT_FRAMES = 0xFFFFFFFF
USAGE = "usage: psx_pad.py migrate <raw> <out>"


class MigrateError(Exception):
    pass


def runs_of(masks):
    """Consecutive equal masks as [mask, count] pairs."""
    runs = []
    for mask in masks:
        if runs and runs[-1][0] == mask:
            runs[-1][1] += 1
        else:
            runs.append([mask, 1])
    return runs


def migrated(raw):
    if len(raw) == 0:
        raise MigrateError("the raw recording holds no frames")
    if len(raw) % 2 != 0:
        raise MigrateError(f"the raw recording is {len(raw)} bytes, not a whole number of uint16 frames")
    frames = len(raw) // 2
    if frames > MAX_SEGMENT_FRAMES:
        raise MigrateError(f"the raw recording holds {frames} frames; one segment holds at most {MAX_SEGMENT_FRAMES}")
    masks = struct.unpack(f"<{frames}H", raw)
    out = bytearray(MAGIC)
    out += struct.pack("<II", VERSION, CARD_UNKNOWN)
    out += bytes(32)
    out += b"P" + struct.pack("<Q", ANY_PHASE)
    for mask, count in runs_of(masks):
        out += b"R" + struct.pack("<HI", mask, count)
    return bytes(out)


def write_replacing(path, data):
    directory = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix=os.path.basename(path) + ".", suffix=".tmp", dir=directory)
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main(argv):
    if len(argv) != 4 or argv[1] != "migrate":
        print(USAGE, file=sys.stderr)
        return 2
    raw_path, out_path = argv[2], argv[3]
    try:
        with open(raw_path, "rb") as raw_file:
            raw = raw_file.read()
        data = migrated(raw)
    except MigrateError as error:
        print(f"psx_pad.py migrate: {raw_path}: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"psx_pad.py migrate: cannot read {raw_path}: {error.strerror}", file=sys.stderr)
        return 1
    try:
        write_replacing(out_path, data)
    except OSError as error:
        print(f"psx_pad.py migrate: cannot write {out_path}: {error.strerror}", file=sys.stderr)
        return 1
    print(f"{raw_path} -> {out_path}: {len(raw) // 2} frame(s) in one unkeyed segment, card unknown")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

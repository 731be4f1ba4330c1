#!/usr/bin/env python3
# A stand-in for a compiled language driver in tests: it speaks the recording protocol over the
# cases named by its last two arguments. Each case's "fn" says what to do with it: "ok" answers
# its first argument, "err" throws, "skip" skips, "crash" and "die" end the process, "hang"
# sleeps, "unfit" is marked invalid. FAKE_EXIT sets the exit code after the last case;
# FAKE_LINES=record writes record lines ({"fn", "args", "ok", "post"}) in place of the Swift
# driver's indexed ones.
import json
import os
import sys
import time

if len(sys.argv) == 4:  # the Swift driver's bench: <cases> <out> <min_ms>
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    names = sorted({c.get("fn", "") for c in cases if isinstance(c, dict)})
    timings = {n: {"ns": 1.5, "cases": sum(1 for c in cases if c.get("fn") == n)} for n in names}
    with open(sys.argv[2], "w") as o:
        json.dump(timings, o)
    sys.exit(0)
inputs, out = sys.argv[-2], sys.argv[-1]
progress = os.environ.get("ZELVANE_PROGRESS")
with open(inputs) as f:
    cases = json.load(f)
for i, case in enumerate(cases):
    if progress:
        with open(progress, "a") as p:
            p.write(f"{i}\n")
    fn = case.get("fn")
    args = case.get("args", [])
    if fn == "unfit":
        with open(progress, "a") as p:
            p.write(f"{i} invalid\n")
        continue
    if fn == "crash":
        sys.stderr.write("noise\nZelvaneDriver/main.swift:9: Fatal error: Index out of range\n")
        sys.exit(4)
    if fn == "die":
        sys.exit(3)
    if fn == "hang":
        time.sleep(60)
    if fn == "skip":
        line = {"i": i, "skip": True}
    elif fn == "err":
        line = {"i": i, "error": "bad", "error_type": "ValueError"}
    else:
        line = {"i": i, "ok": args[0] if args else None}
    if os.environ.get("FAKE_LINES") == "record":
        line = {"fn": fn, "args": args, **{k: v for k, v in line.items() if k != "i"}, "post": True}
    with open(out, "a") as o:
        o.write(json.dumps(line, separators=(",", ":")) + "\n")
sys.stderr.write("finished\n")
sys.exit(int(os.environ.get("FAKE_EXIT", "0")))

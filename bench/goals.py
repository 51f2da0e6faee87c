#!/usr/bin/env python3
"""Prints the per-line figures of the assembler pilg for one or more binaries.

goals.py [--sizes N,N] [--runs R] [--no-callgrind] [PILG...]

For each binary (default: build/kit/bin/pilg of this tree), measured side by
side so that old and new binaries meet the same load:
  - instructions per source line (callgrind, object only and with a listing)
    on gen.py's 100k-line source and on plain.py's 25k-line program;
  - CPU seconds at 10k and 100k lines of reloc.py's program, whose items all
    stay instructions until they are written, and the ratio of the two;
  - CPU seconds (best of R runs), lines per second and peak memory (bytes per
    source line) at each size of gen.py's source (default 100000 and
    1000000), object only and with a listing (-l), and the time -l adds.
The sources are written to build/bench/ (or BENCH_WORK) when missing.
"""
import argparse
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, here)
import measure  # noqa: E402


def source_lines(path):
    with open(path, "rb") as f:
        return sum(1 for _ in f)


def make_sources(work, sizes):
    """The sources by name: (path, lines)."""
    sources = {}
    for n in sorted(set(sizes) | {100000}):
        path = os.path.join(work, "big%d.asm" % n)
        if not os.path.exists(path):
            subprocess.run([sys.executable, os.path.join(here, "gen.py"), str(n), work],
                           check=True, stdout=subprocess.DEVNULL)
        sources["big%d" % n] = (path, source_lines(path))
    out = subprocess.run([sys.executable, os.path.join(here, "plain.py"), work],
                         check=True, capture_output=True, text=True).stdout.split()
    sources["plain"] = (out[0], int(out[1]))
    for n in (10000, 100000):
        out = subprocess.run([sys.executable, os.path.join(here, "reloc.py"), work, str(n)],
                             check=True, capture_output=True, text=True).stdout.split()
        sources["reloc%d" % n] = (out[0], int(out[1]))
    return sources


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="100000,1000000")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("pilg", nargs="*")
    args = parser.parse_args()
    binaries = [os.path.abspath(p) for p in args.pilg] or \
        [os.path.join(root, "build", "kit", "bin", "pilg")]
    sizes = [int(s) for s in args.sizes.split(",") if s]
    work = os.environ.get("BENCH_WORK", os.path.join(root, "build", "bench"))
    os.makedirs(work, exist_ok=True)
    os.environ["COPYRIGHT"] = "QUORVAN"
    os.environ["VLX_QUORVAN"] = " "
    os.chdir(work)
    sources = make_sources(work, sizes)
    log = os.path.join(work, "goals.log")
    for i, b in enumerate(binaries):
        print("pilg %d: %s" % (i + 1, b))
    print("cores (nproc): %d" % os.cpu_count())
    width = 16

    def row(label, cells):
        print("%-34s" % label + "".join("%*s" % (width, c) for c in cells))

    row("", ["pilg %d" % (i + 1) for i in range(len(binaries))])
    if not args.no_callgrind:
        print("instructions per source line (callgrind)")
        for name in ("big100000", "plain"):
            path, lines = sources[name]
            plain = [measure.instructions([b, path], log, name) for b in binaries]
            listed = [measure.instructions([b, "-l", path], log, name) for b in binaries]
            row("  %s (%d lines) object" % (name, lines), ["%.0f" % (p / lines) for p in plain])
            row("  %s with -l" % name, ["%.0f" % (p / lines) for p in listed])
            row("  %s -l adds" % name,
                ["%+.0f%%" % (100.0 * (l - p) / p) for p, l in zip(plain, listed)])
    print("linear time (CPU seconds, best of %d)" % args.runs)
    ratio = {}
    for name in ("reloc10000", "reloc100000"):
        path, lines = sources[name]
        cells = [min(measure.run([b, path], log, name)[0] for _ in range(args.runs))
                 for b in binaries]
        ratio[name] = cells
        row("  %s (%d lines)" % (name, lines), ["%.3f" % c for c in cells])
    row("  reloc 100k / 10k",
        ["%.1fx" % (l / s if s > 0 else 0)
         for s, l in zip(ratio["reloc10000"], ratio["reloc100000"])])
    print("time (CPU seconds, best of %d) and peak memory" % args.runs)
    for n in sizes:
        name = "big%d" % n
        path, lines = sources[name]
        best = {}
        for mode in ("object", "listing"):
            for b in binaries:
                cmd = [b, path] if mode == "object" else [b, "-l", path]
                runs = [measure.run(cmd, log, name) for _ in range(args.runs)]
                best[(mode, b)] = (min(r[0] for r in runs), max(r[1] for r in runs))
        for mode in ("object", "listing"):
            cells = [best[(mode, b)] for b in binaries]
            row("  %s %s cpu s" % (name, mode), ["%.3f" % c for c, _ in cells])
            row("  %s %s lines/s" % (name, mode),
                ["%.0f" % (lines / c if c > 0 else 0) for c, _ in cells])
            row("  %s %s peak B/line" % (name, mode),
                ["%.0f" % (kb * 1024.0 / lines) for _, kb in cells])
        row("  %s -l adds" % name,
            ["%+.0f%%" % (100.0 * (best[("listing", b)][0] - best[("object", b)][0]) /
                          best[("object", b)][0]) for b in binaries])
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Times one tool of the kit over one or more runs and prints one line.

measure.py LABEL LINES LOG [--callgrind] -- CMD... [--- CMD...]...

Runs each command in turn (the working folder is the caller's), with its
output in LOG, and prints the CPU seconds (user + system) and wall seconds of
all runs together, the lines per CPU second, the highest peak resident memory
of any run and, with --callgrind, the instructions all runs executed, counted
by callgrind in a second round of runs.  A run that fails ends this script
with status 1 and the head of its log.
"""
import os
import sys
import time

GNU_TIME = "/usr/bin/time"


def run(cmd, log, label):
    """One run: (cpu seconds, peak kB)."""
    fd = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    stats = log + ".time"
    # GNU time, when installed, reports the peak of the tool alone; a child
    # spawned from here would carry this interpreter's peak over its exec.
    if os.access(GNU_TIME, os.X_OK):
        cmd = [GNU_TIME, "-f", "%M", "-o", stats] + cmd
    pid = os.posix_spawnp(cmd[0], cmd, os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, fd, 1),
                                        (os.POSIX_SPAWN_DUP2, fd, 2)])
    _, st, ru = os.wait4(pid, 0)
    os.close(fd)
    status = os.waitstatus_to_exitcode(st)
    if status != 0:
        sys.stderr.write("%s failed, status %d: %s\n" % (label, status, " ".join(cmd)))
        sys.stderr.write(open(log, errors="replace").read()[:2000])
        sys.exit(1)
    peak_kb = ru.ru_maxrss
    if os.path.exists(stats):
        peak_kb = int(open(stats).read().split()[-1])
        os.remove(stats)
    return ru.ru_utime + ru.ru_stime, peak_kb


def instructions(cmd, log, label):
    """Instructions one run executes, counted by callgrind."""
    out = log + ".callgrind"
    run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd, log, label)
    total = 0
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
                break
    os.remove(out)
    return total


def main():
    args = sys.argv[1:]
    if len(args) < 5 or "--" not in args:
        sys.stderr.write(__doc__)
        return 2
    label, lines, log = args[0], int(args[1]), args[2]
    callgrind = "--callgrind" in args[3:args.index("--")]
    cmds, cmd = [], []
    for word in args[args.index("--") + 1:]:
        if word == "---":
            cmds.append(cmd)
            cmd = []
        else:
            cmd.append(word)
    cmds.append(cmd)
    cpu, peak_kb = 0.0, 0
    start = time.monotonic()
    for c in cmds:
        seconds, kb = run(c, log, label)
        cpu += seconds
        peak_kb = max(peak_kb, kb)
    wall = time.monotonic() - start
    counted = "%14s" % "-"
    if callgrind:
        counted = "%14d" % sum(instructions(c, log, label) for c in cmds)
    rate = lines / cpu if cpu > 0 else float("inf")
    print("%-22s %8d lines  cpu %7.3f s  wall %7.3f s  %9.0f lines/s  peak %7.1f MB  Ir %s"
          % (label, lines, cpu, wall, rate, peak_kb / 1024.0, counted))
    return 0


if __name__ == "__main__":
    sys.exit(main())

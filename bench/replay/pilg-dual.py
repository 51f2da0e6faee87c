#!/usr/bin/env python3
"""Dual-run stand-in for the assembler pilg: proves two pilg binaries alike.

Installed as bin/pilg in a copy of the kit (bench/replay/replay.sh does so).
Each call runs the reference binary (PILG_REF) and then the new one
(PILG_NEW) with the same argument vector (argv[0] included, so that both find
the same kit folders), environment and standard input, and compares what
they did: standard output and error, exit status and every file they wrote,
changed or removed in the folders watched (the working folder and the folder
of every file an argument names, argument files read too). The reference's
files are taken back before the new binary runs; the new binary's results
stay, and its output and status are passed on, so that the caller goes on as
with the real pilg.

One line per run is appended to PILG_DUAL_LOG:
    SAME|DIFF <cwd> <argv> | status N | files: <compared files> [| <what differed>]
The binaries may also be named in a file "pilg-dual.cfg" beside this script
(lines REF=path, NEW=path, LOG=path), for callers that clear the environment.
"""
import fcntl
import os
import re
import shlex
import signal
import stat
import subprocess
import sys
import time

# Folders that other processes share: never taken back, so never watched.
SHARED = {"/", "/tmp", "/var/tmp", "/dev/shm", "/dev", "/proc", "/sys"}
# A folder larger than this is not what an assembler run writes into.
MAX_FILES = 2000
MAX_BYTES = 512 << 20
# Nesting of argument files followed when looking for named files.
MAX_ARGFILE_DEPTH = 4


def settings():
    """REF, NEW and LOG from the environment, else from pilg-dual.cfg."""
    found = {"REF": os.environ.get("PILG_REF"), "NEW": os.environ.get("PILG_NEW"),
             "LOG": os.environ.get("PILG_DUAL_LOG")}
    # Beside the name called (a link to the wrapper), else beside the wrapper itself.
    for place in (os.path.abspath(sys.argv[0]), os.path.realpath(__file__)):
        cfg = os.path.join(os.path.dirname(place), "pilg-dual.cfg")
        if os.path.isfile(cfg):
            with open(cfg) as f:
                for line in f:
                    key, sep, value = line.rstrip("\n").partition("=")
                    if sep and key in found and not found[key]:
                        found[key] = value
            break
    return found


def interactive_stdin():
    """Standard input that may never end (a terminal, a named pipe a test
    writes into as the run goes): it cannot be read ahead and given twice."""
    try:
        if os.isatty(0):
            return True
        if not stat.S_ISFIFO(os.fstat(0).st_mode):
            return False
        return not os.readlink("/proc/self/fd/0").startswith("pipe:")
    except OSError:
        return False


def host_path(word, cwd):
    """A file name as the kit reads it: '\\' and '/' separate, a drive is dropped,
    and a component not found as spelt is matched without regard to case."""
    name = word.replace("\\", "/")
    if re.match(r"^[A-Za-z]:", name):
        name = name[2:]
    path = os.path.normpath(os.path.join(cwd, name))
    if os.path.lexists(path):
        return path
    built = "/"
    for part in path.split("/")[1:]:
        cand = os.path.join(built, part)
        if not os.path.lexists(cand):
            try:
                match = [e for e in os.listdir(built) if e.lower() == part.lower()]
            except OSError:
                match = []
            if match:
                cand = os.path.join(built, sorted(match)[0])
        built = cand
    return built


def candidates(word):
    """Texts within one argument that may name a file: the word, the rest after
    an option letter (-Ipath, -fname), after '=' and after '@'."""
    out = [word]
    if word.startswith("-") and len(word) > 2:
        out += [word[2:], word[1:]]
    if "=" in word:
        out.append(word.split("=", 1)[1])
    if word.startswith("@"):
        out.append(word[1:])
    return [c for c in out if c]


def argfile_words(path):
    try:
        if os.path.getsize(path) > (1 << 20):
            return []
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
    except OSError:
        return []
    try:
        return shlex.split(text, comments=False, posix=True)
    except ValueError:
        return text.split()


def watched_folders(argv, cwd):
    """The working folder and the folders of every name the arguments (and the
    argument files they name, followed a few levels deep) may give."""
    folders = {os.path.realpath(cwd)}
    seen_files = set()

    def visit(words, depth):
        for i, word in enumerate(words):
            is_argfile = word.startswith("-f") or word.startswith("@")
            names = candidates(word)
            if word == "-f" and i + 1 < len(words):
                is_argfile = False  # the next word names it
            if i > 0 and words[i - 1] == "-f":
                is_argfile = True
            for name in names:
                path = host_path(name, cwd)
                parent = os.path.dirname(path)
                if os.path.isdir(parent):
                    folders.add(os.path.realpath(parent))
                if os.path.isdir(path) and name == word:
                    folders.add(os.path.realpath(path))
                if is_argfile and depth < MAX_ARGFILE_DEPTH and os.path.isfile(path) \
                        and path not in seen_files:
                    seen_files.add(path)
                    visit(argfile_words(path), depth + 1)

    visit(argv[1:], 0)
    return sorted(f for f in folders if f not in SHARED and not f.startswith(("/proc/", "/sys/")))


def scan(folders, with_bytes):
    """path -> (signature, mode, bytes or None) of the regular files of the folders;
    folders too large to watch are left out and named in the second result."""
    files, skipped = {}, []
    for folder in folders:
        try:
            entries = list(os.scandir(folder))
        except OSError:
            continue
        taken, total = {}, 0
        for e in entries:
            try:
                st = e.stat(follow_symlinks=False)
            except OSError:
                continue
            if not stat.S_ISREG(st.st_mode):
                continue
            total += st.st_size
            taken[e.path] = st
        if len(taken) > MAX_FILES or total > MAX_BYTES:
            skipped.append(folder)
            continue
        for path, st in taken.items():
            data = None
            if with_bytes:
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except OSError:
                    continue
            files[path] = ((st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns),
                           stat.S_IMODE(st.st_mode), data)
    return files, skipped


def effects(before, folders):
    """What a run did to the watched folders: path -> None (removed) or
    (mode, bytes) for each file written, changed or made."""
    after, _ = scan(folders, False)
    done = {}
    for path, (sig, mode, _) in after.items():
        old = before.get(path)
        if old is None or old[0] != sig or old[1] != mode:
            try:
                with open(path, "rb") as f:
                    done[path] = (mode, f.read())
            except OSError:
                done[path] = None
    for path in before:
        if path not in after:
            done[path] = None
    return done


def take_back(before, done):
    """Undoes a run's effects: files it made go, files it changed or removed
    get their old bytes and mode back."""
    for path in done:
        old = before.get(path)
        if old is None:
            try:
                os.remove(path)
            except OSError:
                pass
            continue
        _, mode, data = old
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)


def run(binary, argv, stdin, merged):
    """Runs binary with argv (argv[0] kept as given); (status, stdout, stderr)."""
    p = subprocess.run(argv, executable=binary, input=stdin, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT if merged else subprocess.PIPE)
    return p.returncode, p.stdout, p.stderr or b""


def first_difference(a, b):
    n = min(len(a), len(b))
    for i in range(n):
        if a[i] != b[i]:
            return i
    return n if len(a) != len(b) else -1


def name_words(text):
    return set(re.findall(rb"[^\s\"']*(?:/|\.)[^\s\"']*", text))


def describe_stream(what, ref, new, binaries):
    """The first difference of two outputs, and whether they differ only in file
    names (a temporary file's name, the binary's own path)."""
    at = first_difference(ref, new)
    start = ref.rfind(b"\n", 0, at) + 1
    line_ref = ref[start:ref.find(b"\n", at) if ref.find(b"\n", at) >= 0 else len(ref)]
    start_n = new.rfind(b"\n", 0, at) + 1
    line_new = new[start_n:new.find(b"\n", at) if new.find(b"\n", at) >= 0 else len(new)]
    a, b = ref, new
    for r, n in binaries:
        a, b = a.replace(r.encode(), b"<pilg>"), b.replace(n.encode(), b"<pilg>")
    ta, tb = a.split(), b.split()
    note = ""
    if a == b:
        note = " (only the binary's path differs)"
    elif len(ta) == len(tb) and all(x == y or (name_words(x) and name_words(y))
                                    for x, y in zip(ta, tb)):
        note = " (only file names differ: a temporary file's name?)"
    return "%s at byte %d%s: ref %r new %r" % (what, at, note, line_ref[:120], line_new[:120])


def describe_file(path, ref, new, cwd):
    """How one file's end differs: each side untouched (False), removed (None)
    or written (mode, bytes)."""
    shown = os.path.relpath(path, cwd) if path.startswith(cwd + "/") else path

    def state(x):
        return "untouched" if x is False else "removed" if x is None else "%d bytes" % len(x[1])

    if ref is False or new is False or ref is None or new is None:
        return "%s ref %s, new %s" % (shown, state(ref), state(new))
    if ref[0] != new[0]:
        return "%s mode %o vs %o" % (shown, ref[0], new[0])
    at = first_difference(ref[1], new[1])
    return "%s at byte %d (ref %s, new %s)" % (shown, at, state(ref), state(new))


def log_line(path, line):
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        os.write(fd, line.encode("utf-8", "backslashreplace"))
    finally:
        os.close(fd)


def same_stream(a, b):
    try:
        sa, sb = os.fstat(a), os.fstat(b)
    except OSError:
        return False
    return (sa.st_dev, sa.st_ino) == (sb.st_dev, sb.st_ino)


def clock_dated():
    """Whether objects carry the date and time of the run: the fixed date holds
    only while VLX_QUORVAN is set, empty or starting with a blank."""
    value = os.environ.get("VLX_QUORVAN")
    return value is None or value[:1] not in ("", " ")


def main():
    cfg = settings()
    if not cfg["REF"] or not cfg["NEW"] or not cfg["LOG"]:
        sys.stderr.write("pilg-dual: set PILG_REF, PILG_NEW and PILG_DUAL_LOG\n")
        return 125
    argv = list(sys.argv)
    cwd = os.getcwd()
    if interactive_stdin():
        # Not compared: the new binary runs alone, in this process's place, so
        # that signals sent to the caller's child reach it.
        log_line(cfg["LOG"], "ONLY %s %s | interactive standard input: run by new alone\n"
                 % (cwd, shlex.join(argv)))
        os.execv(cfg["NEW"], argv)
    try:
        stdin = sys.stdin.buffer.read() if sys.stdin is not None else b""
    except (OSError, ValueError):
        stdin = b""
    # Standard output and error into one file (2>&1): keep their order by
    # taking them through one pipe.
    merged = same_stream(1, 2)
    folders = watched_folders(argv, cwd)
    before, skipped = scan(folders, True)

    dated = clock_dated()
    if dated:
        # Both runs within one second of the clock, as far as it goes: start
        # the reference just after a second begins.
        now = time.time()
        time.sleep(1.0 - (now - int(now)) + 0.01)
    ref = run(cfg["REF"], argv, stdin, merged)
    ref_done = effects(before, folders)
    take_back(before, ref_done)

    base, _ = scan(folders, False)
    new = run(cfg["NEW"], argv, stdin, merged)
    new_done = effects(base, folders)

    differs = []
    if ref[0] != new[0]:
        differs.append("status %d vs %d" % (ref[0], new[0]))
    binaries = [(cfg["REF"], cfg["NEW"]),
                (os.path.dirname(cfg["REF"]), os.path.dirname(cfg["NEW"]))]
    for what, i in (("stdout+stderr" if merged else "stdout", 1), ("stderr", 2)):
        if ref[i] != new[i]:
            differs.append(describe_stream(what, ref[i], new[i], binaries))
    compared = sorted(set(ref_done) | set(new_done))
    for path in compared:
        r, n = ref_done.get(path, False), new_done.get(path, False)
        if r != n:
            differs.append(describe_file(path, r, n, cwd))

    def shown(p):
        return os.path.relpath(p, cwd) if p.startswith(cwd + "/") else p

    parts = ["%s %s %s" % ("DIFF" if differs else "SAME", cwd, shlex.join(argv)),
             "status %d" % new[0],
             "files: " + (" ".join(shown(p) + ("(removed)" if p in new_done and new_done[p] is None else "")
                                   for p in compared) or "none")]
    if skipped:
        parts.append("not watched: " + " ".join(skipped))
    if differs:
        if dated:
            differs.append("(VLX_QUORVAN not fixed: objects carry the time of each run)")
        parts.append("; ".join(differs))
    log_line(cfg["LOG"], " | ".join(p.replace("\n", "\\n") for p in parts) + "\n")

    sys.stdout.buffer.write(new[1])
    sys.stdout.buffer.flush()
    if not merged:
        sys.stderr.buffer.write(new[2])
        sys.stderr.buffer.flush()
    status = new[0]
    if status < 0:
        signal.signal(-status, signal.SIG_DFL)
        os.kill(os.getpid(), -status)
    return status


if __name__ == "__main__":
    sys.exit(main())

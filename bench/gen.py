#!/usr/bin/env python3
"""Writes large E0R88 programs for timing the assembler, linker and locator.

gen.py LINES OUTDIR writes OUTDIR/big<LINES>.asm (about LINES source lines)
and the include file OUTDIR/bench.inc it reads.

gen.py --modules LINES OUTDIR writes the same kind of program split into
modules: OUTDIR/mod<LINES>/m<i>.asm of about MODULE_LINES lines each, which
call and jump to each other's public labels (relative jumps to externals,
whose operands the assembler writes as expression trees) and read each
other's data, and the library sources lib<j>.asm whose functions every
module calls.  It prints the folder and the module and library counts.
Beyond 64K the code no longer fits one address space of 16-bit references:
the modules are meant for the large model (pilg -Ml), where a jump or call
to another module's code loads its code page first, and each code section
fits one 32K page (FIT 8000H), so that its own relative jumps stay inside
the page the locator places it in.  The program is made of
blocks of labels, loads, arithmetic, stores, compares, short and long jumps,
macro calls and data tables, spread over code sections of at most 8000
lines so that every section stays well inside the 64K address space.  The
output depends only on LINES, so timings of different runs compare.
"""
import os
import random
import sys

INCLUDE = """\
; Equates and macros shared by the benchmark sources.
IO_BASE\tEQU\t2000H
LIMIT\tEQU\t100
SCALE\tEQU\t3

; Adds VALUE to the byte at ADDR.
ADD_TO\tMACRO\tADDR, VALUE
\tLD\tA,[ADDR]
\tADD\tA,#VALUE
\tLD\t[ADDR],A
\tENDM

; Clears COUNT bytes from ADDR.
CLEAR\tMACRO\tADDR, COUNT
\tLD\tIX,#ADDR
\tLD\tB,#COUNT
^LOOP:\tLD\t[IX],#0
\tINC\tIX
\tDJR\tNZ,^LOOP
\tENDM
"""

SECTION_LINES = 8000


def block(rng, n, out, variables=64):
    """Writes one block of about 24 lines whose labels are Ln_*; it stores
    into one of the first VARIABLES words var<i>."""
    lab = "L%d" % n
    a = rng.randrange(0, 256)
    w = rng.randrange(0, 65536)
    out.append("%s:\tLD\tA,#%d\n" % (lab, a))
    out.append("\tLD\tB,[BR:0%02XH]\n" % rng.randrange(0, 256))
    out.append("\tADD\tA,B\n")
    out.append("\tSUB\tA,#%d\n" % rng.randrange(0, 128))
    out.append("\tLD\tHL,#var%d\n" % (n % variables))
    out.append("\tLD\t[HL],A\n")
    out.append("\tAND\tA,#0%02XH\n" % rng.randrange(0, 256))
    out.append("\tCP\tA,#LIMIT\n")
    out.append("\tJR\tNC,%s_a\n" % lab)              # generic, settles short
    out.append("\tLD\tBA,#%d\n" % w)
    out.append("\tADD\tBA,#%d*SCALE\n" % rng.randrange(0, 1000))
    out.append("\tLD\t[%s_w],BA\n" % lab)
    out.append("%s_a:\tLD\tIX,#IO_BASE+%d\n" % (lab, rng.randrange(0, 256)))
    out.append("\tLD\tL,[IX+%d]\n" % rng.randrange(0, 100))
    out.append("\tXOR\tA,B\n")
    out.append("\tLD\t[IX],A\n")
    out.append("\tCP\tBA,HL\n")
    out.append("\tJRS\tZ,%s_b\n" % lab)              # explicit short
    out.append("\tINC\t[HL]\n")
    out.append("\tPUSH\tBA\n")
    out.append("\tPOP\tHL\n")
    out.append("%s_b:\tJRL\tNZ,%s\n" % (lab, lab))   # explicit long
    out.append("\tJR\tC,far%d\n" % (n // 16))       # generic, settles long
    out.append("%s_w:\tDW\t%d\n" % (lab, w))


def generate(lines, outdir):
    rng = random.Random(lines)
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "bench.inc"), "w") as f:
        f.write(INCLUDE)
    out = ["; Generated benchmark source of about %d lines.\n" % lines,
           "\tINCLUDE\t\"bench.inc\"\n",
           "\tDEFSECT\t\"vars\", DATA\n",
           "\tSECT\t\"vars\"\n"]
    for i in range(64):
        out.append("var%d:\tDS\t2\n" % i)
    n = 0
    section = 0
    sect_lines = SECTION_LINES
    while len(out) < lines - 40:
        if n % 16 == 0 and sect_lines >= SECTION_LINES:
            # Sections change only between groups of 16 blocks, so every
            # jump stays inside its own section.
            out.append("\tDEFSECT\t\"code%d\", CODE\n" % section)
            out.append("\tSECT\t\"code%d\"\n" % section)
            section += 1
            sect_lines = 0
        start = len(out)
        block(rng, n, out)
        if n % 16 == 15:
            # Macro calls and a data table close a group of 16 blocks, then
            # the far target of the group's generic long jumps.
            out.append("\tADD_TO\tvar%d, %d\n" % (n % 64, rng.randrange(1, 9)))
            out.append("\tCLEAR\tvar%d, 2\n" % (n % 64))
            out.append("tab%d:\tDB\t%s\n" % (n, ", ".join(
                str(rng.randrange(0, 256)) for _ in range(16))))
            out.append("\tDW\t%s\n" % ", ".join(
                "L%d" % (n - k) for k in range(8)))
            out.append("far%d:\tRET\n" % (n // 16))
        sect_lines += len(out) - start
        n += 1
    if n % 16 != 0:
        out.append("far%d:\tRET\n" % (n // 16))
    out.append("\tEND\n")
    path = os.path.join(outdir, "big%d.asm" % lines)
    with open(path, "w") as f:
        f.writelines(out)
    return path, len(out)


MODULE_LINES = 2000
LIBRARY_MEMBERS = 8
# Words of data per module: with its table, 80 bytes, so that the data of the
# 1M-line program's 500 modules stays within the 64K that 16-bit data
# references reach.
MODULE_VARIABLES = 32


def module(rng, m, count, lines, out):
    """Writes module m of count: about lines lines, its publics m<m>_*."""
    nxt = (m + 1) % count
    out += ["; Module %d of %d.\n" % (m, count),
            "\tINCLUDE\t\"bench.inc\"\n",
            "\tGLOBAL\tm%d_entry, m%d_table\n" % (m, m),
            "\tEXTERN\tm%d_entry, m%d_table\n" % (nxt, nxt),
            "\tEXTERN\t%s\n" % ", ".join("lib%d_f" % j for j in range(LIBRARY_MEMBERS)),
            "\tDEFSECT\t\"m%d_vars\", DATA\n" % m,
            "\tSECT\t\"m%d_vars\"\n" % m]
    for i in range(MODULE_VARIABLES):
        out.append("var%d:\tDS\t2\n" % i)
    out.append("m%d_table:\tDW\t%s\n" % (m, ", ".join(str(rng.randrange(0, 65536))
                                                     for _ in range(8))))
    out.append("\tDEFSECT\t\"m%d_code\", CODE, FIT 8000H\n" % m)
    out.append("\tSECT\t\"m%d_code\"\n" % m)
    if m == 0:
        # The program's start, where the locator's load module begins.
        out.append("\tGLOBAL\t__start\n__start:\n")
    out.append("m%d_entry:\tLD\tHL,#m%d_table\n" % (m, nxt))
    n = 0
    while len(out) < lines - 30:
        block(rng, n, out, MODULE_VARIABLES)
        if n % 16 == 15:
            # A group of 16 blocks ends in calls and jumps to the next module
            # and the library, a data table and the far target of the group.
            out.append("\tCARL\tlib%d_f\n" % rng.randrange(0, LIBRARY_MEMBERS))
            out.append("\tLD\tBA,[m%d_table+%d]\n" % (nxt, 2 * rng.randrange(0, 8)))
            out.append("\tJRL\tZ,m%d_entry\n" % nxt)
            out.append("\tADD_TO\tvar%d, %d\n" % (n % MODULE_VARIABLES, rng.randrange(1, 9)))
            out.append("tab%d:\tDB\t%s\n" % (n, ", ".join(
                str(rng.randrange(0, 256)) for _ in range(16))))
            out.append("far%d:\tRET\n" % (n // 16))
        n += 1
    if n % 16 != 0:
        out.append("far%d:\tRET\n" % (n // 16))
    out.append("\tEND\n")


def library(rng, j, out):
    """Writes library member j: the function lib<j>_f and its data."""
    out += ["; Library member %d.\n" % j,
            "\tGLOBAL\tlib%d_f\n" % j,
            "\tDEFSECT\t\"lib%d_code\", CODE, FIT 8000H\n" % j,
            "\tSECT\t\"lib%d_code\"\n" % j,
            "lib%d_f:\tLD\tA,#%d\n" % (j, rng.randrange(0, 256)),
            "\tADD\tA,B\n",
            "\tRET\n",
            "\tEND\n"]


def generate_modules(lines, outdir):
    rng = random.Random(lines)
    folder = os.path.join(outdir, "mod%d" % lines)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "bench.inc"), "w") as f:
        f.write(INCLUDE)
    count = max(1, lines // MODULE_LINES)
    for m in range(count):
        out = []
        module(rng, m, count, lines // count, out)
        with open(os.path.join(folder, "m%d.asm" % m), "w") as f:
            f.writelines(out)
    for j in range(LIBRARY_MEMBERS):
        out = []
        library(rng, j, out)
        with open(os.path.join(folder, "lib%d.asm" % j), "w") as f:
            f.writelines(out)
    return folder, count


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--modules":
        folder, count = generate_modules(int(sys.argv[2]), sys.argv[3])
        print("%s %d %d" % (folder, count, LIBRARY_MEMBERS))
        return 0
    if len(sys.argv) != 3:
        sys.stderr.write("usage: gen.py [--modules] LINES OUTDIR\n")
        return 2
    path, count = generate(int(sys.argv[1]), sys.argv[2])
    print("%s %d" % (path, count))
    return 0


if __name__ == "__main__":
    sys.exit(main())

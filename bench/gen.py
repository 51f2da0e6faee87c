#!/usr/bin/env python3
"""Writes a large E0R88 source for timing the assembler.

gen.py LINES OUTDIR writes OUTDIR/big<LINES>.asm (about LINES source lines)
and the include file OUTDIR/bench.inc it reads.  The program is made of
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


def block(rng, n, out):
    """Writes one block of about 24 lines whose labels are Ln_*."""
    lab = "L%d" % n
    a = rng.randrange(0, 256)
    w = rng.randrange(0, 65536)
    out.append("%s:\tLD\tA,#%d\n" % (lab, a))
    out.append("\tLD\tB,[BR:0%02XH]\n" % rng.randrange(0, 256))
    out.append("\tADD\tA,B\n")
    out.append("\tSUB\tA,#%d\n" % rng.randrange(0, 128))
    out.append("\tLD\tHL,#var%d\n" % (n % 64))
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


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: gen.py LINES OUTDIR\n")
        return 2
    path, count = generate(int(sys.argv[1]), sys.argv[2])
    print("%s %d" % (path, count))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the plain benchmark program of the assembler's per-line goal.

plain.py OUTDIR [BLOCKS] writes OUTDIR/plain<LINES>.asm: BLOCKS blocks
(default 2500) of ten lines each in one code section, with no macros,
includes or expressions, so that the figure measures the per-line path
alone.  Block n is the label Ln with loads, arithmetic, a store, a compare,
a short jump back to Ln and a long jump to Lm with m = (7n+3) mod BLOCKS, then
four data bytes.  Prints the path and its line count.
"""
import os
import sys

BLOCK = """\
L{n}:
\tLD\tA,#12H
\tLD\tB,#34H
\tOR\tA,A
\tADD\tA,#01H
\tLD\t[0200H],A
\tCP\tA,#55H
\tJRS\tNZ,L{n}
\tJRL\tL{m}
\tDB\t01H,02H,03H,04H
"""


def write_program(outdir, name_of, block, blocks):
    """Writes blocks copies of block (n and m = (7n+3) mod blocks filled in) in one
    code section to OUTDIR/name_of(line count); (path, lines)."""
    out = ["\tDEFSECT\t\"code\", CODE\n", "\tSECT\t\"code\"\n"]
    for n in range(blocks):
        out.append(block.format(n=n, m=(7 * n + 3) % blocks))
    out.append("\tEND\n")
    lines = sum(part.count("\n") for part in out)
    os.makedirs(outdir, exist_ok=True)
    path = os.path.join(outdir, name_of(lines))
    with open(path, "w") as f:
        f.writelines(out)
    return path, lines


def generate(outdir, blocks):
    return write_program(outdir, lambda lines: "plain%d.asm" % lines, BLOCK, blocks)


def main():
    if len(sys.argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    blocks = int(sys.argv[2]) if len(sys.argv) == 3 else 2500
    path, lines = generate(sys.argv[1], blocks)
    print("%s %d" % (path, lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())

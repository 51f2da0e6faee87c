#!/usr/bin/env python3
"""Writes the relocatable benchmark program of the assembler's linearity goal.

reloc.py OUTDIR LINES writes OUTDIR/reloc<LINES>.asm: about LINES lines in one
code section, each an instruction whose operand is a label of the module, so
that every item stays an instruction until it is written (none becomes fixed
code).  The time of this program must grow with its length as the time of
gen.py's source does.  Prints the path and its line count.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plain  # noqa: E402

BLOCK = """\
R{n}:\tLD\tHL,#R{m}
\tLD\t[R{n}],BA
\tJRS\tNZ,R{n}
\tLD\tIX,#R{m}+2
"""


def generate(outdir, lines):
    return plain.write_program(outdir, lambda _: "reloc%d.asm" % lines, BLOCK,
                               max(1, lines // 4))


def main():
    lines = sys.argv[2] if len(sys.argv) == 3 else ""
    if not lines.isdigit() or int(lines) < 1:
        sys.stderr.write(__doc__)
        return 2
    path, count = generate(sys.argv[1], int(lines))
    print("%s %d" % (path, count))
    return 0


if __name__ == "__main__":
    sys.exit(main())

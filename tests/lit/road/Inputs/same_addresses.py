"""Compares the addresses of the kit's description file with the kit header.

Every "#define NAME VALUE /* = EQUATE" line of the description names the
header equate it must equal; the script prints each pair and fails on the
first that differs or that the header lacks.
"""
import re
import sys


def number(text, equates):
    """The value of an assembler or C literal, or of an equate's name."""
    text = text.strip()
    if re.fullmatch(r"0[xX][0-9a-fA-F]+", text):
        return int(text, 16)
    if re.fullmatch(r"[0-9][0-9a-fA-F]*[hH]", text):
        return int(text[:-1], 16)
    if re.fullmatch(r"[01]+[bB]", text):
        return int(text[:-1], 2)
    if re.fullmatch(r"[0-9]+[dD]?", text):
        return int(text.rstrip("dD"))
    if text.upper() in equates:
        return number(equates[text.upper()], equates)
    raise ValueError("cannot read the value '%s'" % text)


def header_equates(path):
    equates = {}
    with open(path, errors="replace") as header:
        for line in header:
            line = line.split(";", 1)[0]
            match = re.match(r"\s*([A-Za-z_?][\w?]*):?\s+(?:equ|set)\s+(.+)", line, re.I)
            if match:
                equates[match.group(1).upper()] = match.group(2)
    return equates


def main(description, header):
    equates = header_equates(header)
    pairs = 0
    with open(description, errors="replace") as dsc:
        for line in dsc:
            match = re.match(r"\s*#define\s+(\w+)\s+(\S+)\s*/\*\s*=\s*(\w+)", line)
            if not match:
                continue
            name, value, equate = match.groups()
            if equate.upper() not in equates:
                print("%s: no equate %s" % (header, equate))
                return 1
            ours = number(value, {})
            theirs = number(equates[equate.upper()], equates)
            print("%s 0x%X %s 0x%X" % (name, ours, equate, theirs))
            if ours != theirs:
                return 1
            pairs += 1
    if pairs == 0:
        print("%s: no address names an equate" % description)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))

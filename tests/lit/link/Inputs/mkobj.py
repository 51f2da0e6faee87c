"""Writes small object modules for the linker's tests: mkobj.py NAME SPEC...

Each SPEC adds to the module: pub:NAME:TYPE:MODE (a public at the start of
the code section), ext:NAME:TYPE:MODE (an external), nn:INDEX:NAME (a name in
the type block), ty:INDEX:HEXBYTES (a type record), sec:NAME:LETTERS:HEXBYTES[:SIZE] (a
further section with its data, its size that of the data unless given). Indexes and types are decimal; a type of 0 writes no
type.
"""
import sys


def number(value):
    if value < 0x80:
        return bytes([value])
    raw = value.to_bytes((value.bit_length() + 7) // 8, "big")
    return bytes([0x80 + len(raw)]) + raw


def name(text):
    data = text.encode()
    return number(len(data)) + data


def main():
    out_name = sys.argv[1]
    publics, externals, names, types, sections = [], [], [], [], []
    for spec in sys.argv[2:]:
        kind, *args = spec.split(":")
        if kind == "pub":
            publics.append((args[0], int(args[1]), int(args[2])))
        elif kind == "ext":
            externals.append((args[0], int(args[1]), int(args[2])))
        elif kind == "nn":
            names.append((int(args[0]), args[1]))
        elif kind == "sec":
            size = int(args[3]) if len(args) > 3 else len(bytes.fromhex(args[2]))
            sections.append((args[0], args[1], bytes.fromhex(args[2]), size))
        elif kind == "ty":
            types.append((int(args[0]), bytes.fromhex(args[1])))
    m = b"\xe0" + name("E0R88s") + name(out_name) + b"\xec\x08\x03\xcc"
    m += b"\xe2\xd7\x00\x00"
    m += b"\xea\x25" + name("Object version: 1.1")
    m += b"\xe6\x01\xc3\xd2\xd8" + name("c") + b"\xe2\xd3\x01\x01"
    for i, (sec_name, letters, data, size) in enumerate(sections, start=2):
        m += b"\xe6" + number(i) + bytes(0xC0 + (ord(c) & 31) for c in letters) + name(sec_name)
        m += b"\xe2\xd3" + number(i) + number(size)
    index = 32
    for sym, typ, mode in externals:
        m += b"\xe9" + number(index) + name(sym)
        m += b"\xf1\xd8" + number(index) + (number(typ) if typ else b"\x80") + number(mode) + b"\x00"
        index += 1
    for sym, typ, mode in publics:
        m += b"\xe8" + number(index) + name(sym)
        m += b"\xf1\xc9" + number(index) + (number(typ) if typ else b"\x80") + number(mode) + b"\x00"
        m += b"\xe2\xc9" + number(index) + b"\xd2\x01"
        index += 1
    if names or types:
        m += b"\xf8\x01\x00" + name(out_name)
        for n_index, n_name in names:
            m += b"\xf0" + number(n_index) + name(n_name)
        for t_index, body in types:
            m += b"\xf2" + number(t_index) + body
        m += b"\xf9"
    m += b"\xe5\x01\xe2\xd0\x01\xd2\x01\xed\x01\x00"
    for i, (sec_name, letters, data, size) in enumerate(sections, start=2):
        m += b"\xe5" + number(i) + b"\xe2\xd0" + number(i) + b"\xd2" + number(i)
        m += b"\xed" + number(len(data)) + data
    m += b"\xe1"
    with open(out_name, "wb") as f:
        f.write(m)


main()

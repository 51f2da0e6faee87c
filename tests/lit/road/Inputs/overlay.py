# Reads COREHEAPEEPROMOVERLAYADDRESS from the kit header and OVL_BASE and
# OVL_SIZE from the description file, and says whether they agree.
import re, sys

header = open(sys.argv[1], encoding="latin-1").read()
description = open(sys.argv[2], encoding="latin-1").read()
m = re.search(r"^COREHEAPEEPROMOVERLAYADDRESS\s+equ\s+([0-9A-Fa-f]+)H", header, re.M)
base = re.search(r"#define\s+OVL_BASE\s+(0x[0-9A-Fa-f]+)", description)
size = re.search(r"#define\s+OVL_SIZE\s+(0x[0-9A-Fa-f]+)", description)
if not (m and base and size):
    sys.exit("overlay address not found")
header_base, dsc_base, dsc_size = int(m.group(1), 16), int(base.group(1), 16), int(size.group(1), 16)
agree = header_base == dsc_base and dsc_size >= 900
print("overlay at %X, %d bytes: %s" % (dsc_base, dsc_size,
      "the header and the description agree" if agree else
      "the header says %X" % header_base))

# Tells what the simulated watch's memory file holds after a download: each
# entry of its application table and where the given code image lies in
# bank 1 (the file: bank 0, bank 1, then the simulator's own counters).
import sys

memory = open(sys.argv[1], "rb").read()
bank0, bank1 = memory[:65536], memory[65536:131072]
table, entries = 0x111C, memory[131072] | memory[131073] << 8
for i in range(entries):
    entry = bank0[table + 14 * i: table + 14 * i + 14]
    print("application %d: type %02X index %d" % (i, entry[0], entry[1]))
if len(sys.argv) > 2:
    code = open(sys.argv[2], "rb").read()
    at = bank1.find(code)
    print("code at %04X: the code image" % at if at >= 0 else "code: not in bank 1")

# Checks the images Create Dovel left in a build directory against the
# S-record files of the build: the code image is as long as its allocation
# size, which the parameter image repeats at bytes 9-10, and each section
# record holds the S2 data of its part (common, then state 0, 1, ...).
import glob, os, sys

build = sys.argv[1]
code = open(glob.glob(os.path.join(build, "*_code_*.bin"))[0], "rb").read()
par = open(glob.glob(os.path.join(build, "*_par_*.bin"))[0], "rb").read()


def word(b, at):
    return b[at] | b[at + 1] << 8


def s2_data(name):
    data = b""
    for line in open(os.path.join(build, name)):
        if line[:2].upper() == "S2":
            n = int(line[2:4], 16) - 4
            data += bytes.fromhex(line[10:10 + 2 * n])
    return data


allocation = word(code, 0)
print("allocation %d, length %d, parameter image %d bytes giving %d"
      % (allocation, len(code), len(par), word(par, 9)))
count = word(code, 5)
parts = ["common.sre"] + ["state%d.sre" % i for i in range(count - 1)]
for j, part in enumerate(parts):
    start = 7 + word(code, 7 + 2 * j)
    length = word(code, start)
    packed = code[start + 3:start + length]
    print("%s: %d bytes, %s" % (part, len(packed),
                                "packed" if packed == s2_data(part) else "NOT the S2 data"))

# Prints an S-record file whose S2 records carry N data bytes (0, 1, 2, ...
# modulo 256), at most 32 per record, between an S0 header and an S8 end.
import sys

n = int(sys.argv[1])
out = ["S00600004844521B"]
for at in range(0, n, 32):
    chunk = bytes((at + i) % 256 for i in range(min(32, n - at)))
    body = bytes([len(chunk) + 4]) + (0x10000 + at).to_bytes(3, "big") + chunk
    out.append("S2" + body.hex().upper() + "%02X" % (~sum(body) & 0xFF))
out.append("S804000000FB")
sys.stdout.write("\r\n".join(out) + "\r\n")

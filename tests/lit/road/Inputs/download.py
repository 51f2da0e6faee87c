# Writes what a builder leaves for a downloader: an application file
# (MyApp.app) or a task file (Tick.tsk) with CR LF lines, and the images it
# names, each sound unless an option spoils it.
#
#   download.py DIR app|tsk [--data N] [--kind K] [--length L] [--par-size P]
#                           [--par-code C] [--db NAME[:SIZE]] [--line TEXT]...
#
# --data N      data bytes of the code image's one section (default 100)
# --kind K      the code image's kind byte (default 2, or 3 for a task)
# --length L    bytes written of the code image (default: its allocation)
# --par-size P  bytes of the parameter image (default 28)
# --par-code C  the code allocation the parameter image gives (default: the code's)
# --db NAME[:SIZE]  names a database image, written when SIZE is given
# --line TEXT   replaces the whole file's text by these lines
import argparse, os

p = argparse.ArgumentParser()
p.add_argument("dir")
p.add_argument("what", choices=["app", "tsk"])
p.add_argument("--data", type=int, default=100)
p.add_argument("--kind", type=int)
p.add_argument("--length", type=int)
p.add_argument("--par-size", type=int, default=28)
p.add_argument("--par-code", type=int)
p.add_argument("--db")
p.add_argument("--line", action="append")
a = p.parse_args()

task = a.what == "tsk"
kind = a.kind if a.kind is not None else (3 if task else 2)
data = bytes(range(256)) * (a.data // 256 + 1)
section = (3 + a.data).to_bytes(2, "little") + bytes([0xFC if task else 0]) + data[: a.data]
header_end = 16 if task else 9
total = header_end + len(section)
allocation = max(64, (total + 63) // 64 * 64)
code = bytearray(allocation)
code[0:2] = allocation.to_bytes(2, "little")
code[2:4] = total.to_bytes(2, "little")
code[4] = kind
code[5:7] = (4 if task else 1).to_bytes(2, "little")
if task:
    code[7] = 0xE0
    code[8:16] = bytes(8)
else:
    code[7:9] = (2).to_bytes(2, "little")
code[header_end:total] = section
length = a.length if a.length is not None else allocation
code = bytes(code[:length]) + bytes(max(0, length - allocation))

name = "tick" if task else "myapp"
with open(os.path.join(a.dir, name + "_code_018.bin"), "wb") as f:
    f.write(code)
lines = ["[Periodic Task]" if task else "[Dovel]", "Name=" + ("Tick" if task else "My App"),
         "Description=A test"]
if not task:
    par = bytearray(range(1, a.par_size + 1))
    if a.par_size >= 11:
        par[9:11] = (a.par_code if a.par_code is not None else allocation).to_bytes(2, "little")
    with open(os.path.join(a.dir, "myapp_par_018.bin"), "wb") as f:
        f.write(par)
    lines += ["Line1=", "Line2=", "Version Required=018", "PAR=myapp_par_018.bin",
              "CODE=myapp_code_018.bin"]
    db = ""
    if a.db:
        db, _, size = a.db.partition(":")
        if size:
            with open(os.path.join(a.dir, db), "wb") as f:
                f.write(bytes(int(size)))
    lines += ["DB=" + db, "Password Support=", "App Interface="]
else:
    lines += ["Version Required=018", "CODE=tick_code_018.bin", "App Interface="]
if a.line:
    lines = a.line
with open(os.path.join(a.dir, ("Tick.tsk" if task else "MyApp.app")), "wb") as f:
    f.write(("\r\n".join(lines) + "\r\n").encode())

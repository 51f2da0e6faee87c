@echo off
md a\b\c
cd a\b
ren c d
cd ..
echo made > m.txt
cd ..
C:
copy a\m.txt copy.txt
erase a\M.TXT
if not exist a\m.txt echo erased
rd /s a
if not exist a echo gone

@echo off
set A=one
if "%1"=="one" goto next
echo no
:next
md out
echo %A% > out\a.txt
copy out\a.txt out\b.txt
type out\b.txt
pilg -l x.asm
if errorlevel 1 goto end
ren out\b.txt c.txt
del out\*.txt
rd out
call :sub
:end
exit /b 0

@ECHO OFF
REM ;*******************************************
REM ; Dovel: a | b > c & d %PATH% <e
rem ; Clean up dovel build directory

cd /d %BUILD%

del *.sre
del *.obj
del *.bin

rem Build state0 Handler
TOOLS\bin\pilg.exe common.asm -fascmd.cmd
copy common.equ comminc.h

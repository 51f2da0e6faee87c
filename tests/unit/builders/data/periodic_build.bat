@ECHO OFF

REM ********************************************************************
REM *
REM * K470 PERIODIC TASK BUILDER
REM * July 2002
REM *
REM * Periodic Task: Alarm
REM *
REM ********************************************************************

rem ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
rem ; Clean up dovel build directory
rem ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

cd /d @BUILD@

del *.sre
del *.bin
del *.lst
del *.obj
del *.out
del *.err
del *.lnl
del *.cal
del *.bak
del *.ers
del *.elk
del *.elc

rem ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
rem ; Build all Sections
rem ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

rem Build second Handler
/tools/bin/pilg second.asm -fascmd.cmd
/tools/bin/quib second.obj -o second.out -flkcmd.cmd
/tools/bin/vorn second.out -o second.sre -flccmd.cmd

rem Build minute Handler
/tools/bin/pilg minute.asm -fascmd.cmd
/tools/bin/quib minute.obj -o minute.out -flkcmd.cmd
/tools/bin/vorn minute.out -o minute.sre -flccmd.cmd

rem Build hour Handler
/tools/bin/pilg hour.asm -fascmd.cmd
/tools/bin/quib hour.obj -o hour.out -flkcmd.cmd
/tools/bin/vorn hour.out -o hour.sre -flccmd.cmd

rem Build daily Handler
/tools/bin/pilg daily.asm -fascmd.cmd
/tools/bin/quib daily.obj -o daily.out -flkcmd.cmd
/tools/bin/vorn daily.out -o daily.sre -flccmd.cmd


rem ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
rem ; Delete temporary files
rem ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

del *.out
del *.sy
del *.tmp
del *.lnl
del *.cal

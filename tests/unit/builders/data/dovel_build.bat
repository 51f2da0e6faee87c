@ECHO OFF

REM ********************************************************************
REM *
REM * K470 DOVEL BUILDER
REM * July 2002
REM *
REM * Dovel: Alarm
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
del *.map
del *.sy
del *.equ
del comminc.h

rem ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
rem ; Build Common Section
rem ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

/tools/bin/pilg common.asm -fascmd.cmd
/tools/bin/quib common.obj -o common.out -flkcmd.cmd
/tools/bin/vorn common.out -o common.sre -flccmd.cmd
/kit/bin/pradd common.map
/kit/bin/sylbo common.sy
copy common.equ comminc.h

rem ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
rem ; Build State Handler Section
rem ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

rem Build state0 Handler
/tools/bin/pilg state0.asm -fascmd.cmd
/tools/bin/quib state0.obj -o state0.out -flkcmd.cmd
/tools/bin/vorn state0.out -o state0.sre -flccmd.cmd


rem Build state1 Handler
/tools/bin/pilg state1.asm -fascmd.cmd
/tools/bin/quib state1.obj -o state1.out -flkcmd.cmd
/tools/bin/vorn state1.out -o state1.sre -flccmd.cmd


rem Build state2 Handler
/tools/bin/pilg state2.asm -fascmd.cmd
/tools/bin/quib state2.obj -o state2.out -flkcmd.cmd
/tools/bin/vorn state2.out -o state2.sre -flccmd.cmd


rem ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
rem ; Build Parameter File
rem ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

/tools/bin/pilg param.asm -fascmd.cmd
/tools/bin/quib param.obj -o param.out -flkcmd.cmd
/tools/bin/vorn param.out -o param.sre -flccmd.cmd


rem ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
rem ; Delete temporary files
rem ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

del *.out
del *.sy
del *.tmp
del *.lnl
del *.cal

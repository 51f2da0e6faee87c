@echo off
false
if ERRORLEVEL 1 goto handle_error
echo not reached
if ERRORLEVEL 1 goto handle_error

:handle_error
exit

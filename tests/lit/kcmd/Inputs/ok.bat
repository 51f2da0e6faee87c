@echo off
echo one
if ERRORLEVEL 1 goto handle_error
true
if ERRORLEVEL 1 goto handle_error

:handle_error
exit

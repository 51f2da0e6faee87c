@echo off
call sub.bat x
echo back %ERRORLEVEL%
sub.bat y
echo not reached

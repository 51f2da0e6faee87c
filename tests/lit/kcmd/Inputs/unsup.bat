@echo off
cls
if ERRORLEVEL 1 echo failed
for %%i in (a) do echo %%i
pause
dir /w
shift
noprogram x
echo level %ERRORLEVEL%

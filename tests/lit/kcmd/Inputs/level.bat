@echo off
sh -c "exit 3"
echo level %ERRORLEVEL%
if ERRORLEVEL 4 echo four
if ERRORLEVEL 3 echo three
if not ERRORLEVEL 3 echo below
exit 5

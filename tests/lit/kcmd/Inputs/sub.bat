@echo off
echo in %1
exit /b 2

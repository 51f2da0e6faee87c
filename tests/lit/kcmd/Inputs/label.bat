@echo off
goto nowhere
echo never

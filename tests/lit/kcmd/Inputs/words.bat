@echo off
echo hi>o.txt
echo %HOME%>>o.txt
type O.TXT
set FOO=bar
echo [%FOO%] 100%% [%UNSET%]
echo.
echo:colon
type o.txt | sort -r
sh -c "echo err >&2" 2> e.txt
sh -c "echo both >&2" 2>&1 | tr a-z A-Z
sort < o.txt

echo a
@echo b
echo off
echo c

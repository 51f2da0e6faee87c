@echo off
call %0

@echo off
if exist HERE.X echo 1
if not exist gone.x echo 2
if exist *.x echo 3
if a==a echo 4
if "a b"=="a b" echo 5
if not a==b echo 6
if a==b echo never
if exist gone.x echo never

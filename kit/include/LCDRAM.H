;=============================================================================
; File Name : LCDRAM.H
; Purpose   : K470 display memory positions
;
; Kit header of the K470: equates, DEFINEs and macros only. Every
; generated wrapper includes all of them before its first section, so
; nothing here may emit code or data or declare a label or a GLOBAL.
;=============================================================================

; Positions on the main dot matrix: line 1 at 0F800H, line 2 at 0F840H,
; one byte per column
LCDMAINDMLINE1COL10                          equ     0F80AH
LCDMAINDMLINE1COL14                          equ     0F80EH
LCDMAINDMLINE2COL6                           equ     0F846H

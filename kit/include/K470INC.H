;=============================================================================
; File Name : K470INC.H
; Purpose   : K470 main header: the code overlay the wrappers place code in
;
; Kit header of the K470: equates, DEFINEs and macros only. Every
; generated wrapper includes all of them before its first section, so
; nothing here may emit code or data or declare a label or a GLOBAL.
;=============================================================================

; Memory of the K470 as the kit numbers it (CPU addresses, 64 KiB, small
; model). The target description e0r88349.dsc maps every level one to one,
; so map values, S-record addresses and CPU addresses are the same numbers;
; its overlay base must equal COREHEAPEEPROMOVERLAYADDRESS below.
;
;   00000H-07EFFH  core ROM and RAM, never placed by the locator
;   07F00H-07FFFH  entry table of the core routines a Dovel calls
;                  (CORE.H, LCD.H, UTLMSC.H): within reach of a 16-bit
;                  relative call from anywhere in the overlay
;   08000H-0EFFFH  heap/EEPROM code overlay (7000H bytes): the common part
;                  of a Dovel or a periodic task section starts here, the
;                  states and the parameter part right after the common
;                  code; at least 900 bytes always fit. Objects carry
;                  3-byte addresses, so the located parts come as S2 records
;   0F000H-0F0FFH  core variables (CORE.H)
;   0F800H-0F8FFH  dot-matrix display memory (LCDRAM.H)

COREHEAPEEPROMOVERLAYADDRESS                 equ     08000H      ; start of the code overlay

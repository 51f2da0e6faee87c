;=============================================================================
; File Name : TODVARS.H
; Purpose   : K470 time of day variables
;
; Kit header of the K470: equates, DEFINEs and macros only. Every
; generated wrapper includes all of them before its first section, so
; nothing here may emit code or data or declare a label or a GLOBAL.
;=============================================================================

; Nothing of it is needed by generated sources yet.

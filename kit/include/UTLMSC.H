;=============================================================================
; File Name : UTLMSC.H
; Purpose   : K470 miscellaneous utilities: shared state managers
;
; Kit header of the K470: equates, DEFINEs and macros only. Every
; generated wrapper includes all of them before its first section, so
; nothing here may emit code or data or declare a label or a GLOBAL.
;=============================================================================

; State managers of the core utilities (entry table)
utlSetBannerStateManager                     equ     07F80H      ; the set banner state's common part
utlYouRockStateManager                       equ     07F84H      ; the set banner state of a Dovel without set state

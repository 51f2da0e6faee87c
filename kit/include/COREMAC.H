;=============================================================================
; File Name : COREMAC.H
; Purpose   : K470 core macros: state and mode change requests
;
; Kit header of the K470: equates, DEFINEs and macros only. Every
; generated wrapper includes all of them before its first section, so
; nothing here may emit code or data or declare a label or a GLOBAL.
;=============================================================================

; Request a change to the state whose number is in B.
CORE_REQ_STATE_CHANGE       MACRO
                car     coreRequestStateChange
                ENDM

; Request a change to the next mode.
CORE_REQ_MODE_CHANGE_NEXT   MACRO
                car     coreRequestModeChangeNext
                ENDM

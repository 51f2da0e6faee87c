;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
;
; File Name :   abcvars.h
; Purpose   :   My App Application Variable Offsets
;
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

;==============================================================================
;
; My App APPLICATION SYSTEM DATA
;
;==============================================================================

ABCSYSTEMDATASTARTOFFSET        equ        0

ABCBACKUPRESOURCE0OFFSET        equ        0
ABCBACKUPRESOURCE1OFFSET        equ        1
ABCTIMERRESOURCE0OFFSET         equ        2
ABCTIMERRESOURCE1OFFSET         equ        3
ABCTIMERRESOURCE2OFFSET         equ        4

ABCSYNCHROTIMERRESOURCEOFFSET   equ        5

;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
; Do not change this variable but change the value if necessary.
; The equate value of this, is the last number from the above variables plus 1
; When you add variables above, be sure to change the value of this too.

ABCSYSTEMDATASIZE               equ        6
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;


;==============================================================================
;
; My App COMMON VARIABLE REDEFINITIONS
;
;==============================================================================

; TODO: Put here your variables to be use on foreground operation





;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

; TODO: Put here your variables to be use on background operation





;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
;
; File Name :   abc.h
; Purpose   :   My App mode application header
;
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

;==============================================================================
;
; STATE REDEFINITIONS
;
;==============================================================================

ABCBANNERSTATE              equ     COREBANNERSTATE
ABCDEFAULTSTATE             equ     COREDEFAULTSTATE
ABCSETBANNERSTATE           equ     CORESETBANNERSTATE
ABCYOUROCKSETSTATE          equ     CORESETBANNERSTATE
ABCSETSTATE                 equ     CORESETSTATE
ABCPOPUPSTATE               equ     COREPOPUPSTATE
ABCPASSWORDDEFAULTSTATE     equ     COREPASSWORDDEFAULTSTATE
ABCPASSWORDSETBANNERSTATE   equ     COREPASSWORDSETBANNERSTATE
ABCPASSWORDSETSTATE         equ     COREPASSWORDSETSTATE

; TODO: Add your own state redefinition here

;==============================================================================
;
; EVENT REDEFINITIONS
;
;==============================================================================

ABC_STATEENTRY              equ     COREEVENT_STATEENTRY
ABC_CROWNHOME               equ     COREEVENT_CROWN_HOME
ABC_CROWNSET                equ     COREEVENT_CROWN_SET1
ABC_CWPULSES                equ     COREEVENT_CW_PULSES
ABC_CCWPULSES               equ     COREEVENT_CCW_PULSES
ABC_MODEDEPRESS             equ     COREEVENT_SWITCH1DEPRESS

; TODO: Add your own state redefinition here

;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
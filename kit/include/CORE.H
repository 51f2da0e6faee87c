;=============================================================================
; File Name : CORE.H
; Purpose   : K470 core: control block values, application types, states, events, variables and routines
;
; Kit header of the K470: equates, DEFINEs and macros only. Every
; generated wrapper includes all of them before its first section, so
; nothing here may emit code or data or declare a label or a GLOBAL.
;=============================================================================

; Application control block values
bCOREAppSystemDataOffset                     equ     01H      ; ASD in the heap, the rest in ROM/EEPROM
COREACDEEPROMAPP                             equ     01H      ; configuration byte: code is external

; Application types (type byte of the control block). The numbers follow
; the link library's item types; GENERIC is 17, the user application.
COREAPPTYPESYSTEM                            equ     0
COREAPPTYPEDATE                              equ     1
COREAPPTYPECHRONO                            equ     2
COREAPPTYPETIMER                             equ     3
COREAPPTYPESYNCHROTIMER                      equ     4
COREAPPTYPEALARM                             equ     5
COREAPPTYPEAPPOINTMENT                       equ     6
COREAPPTYPENOTES                             equ     7
COREAPPTYPEOPTION                            equ     8
COREAPPTYPEOCCASION                          equ     9
COREAPPTYPECONTACT                           equ     10
COREAPPTYPESCHEDULE                          equ     11
COREAPPTYPECOUNTER                           equ     12
COREAPPTYPETASK                              equ     13
COREAPPTYPETIDE                              equ     14
COREAPPTYPEDEMO                              equ     15
COREAPPTYPEGAME                              equ     16
COREAPPTYPEGENERIC                           equ     17

; States of a Dovel, numbered as the project script orders its state groups
COREBANNERSTATE                              equ     0
COREDEFAULTSTATE                             equ     1
CORESETBANNERSTATE                           equ     2
CORESETSTATE                                 equ     3
COREPOPUPSTATE                               equ     4
COREPASSWORDDEFAULTSTATE                     equ     5
COREPASSWORDSETBANNERSTATE                   equ     6
COREPASSWORDSETSTATE                         equ     7

; Events the core hands to the state managers and the background handler
COREEVENT_INIT                               equ     1
COREEVENT_STATEENTRY                         equ     2
COREEVENT_CROWN_HOME                         equ     3
COREEVENT_CROWN_SET1                         equ     4
COREEVENT_CW_PULSES                          equ     5
COREEVENT_CCW_PULSES                         equ     6
COREEVENT_SWITCH1DEPRESS                     equ     7

; Core variables (RAM)
CORECurrentEvent                             equ     0F000H      ; byte: event of the foreground
COREEventArgument                            equ     0F001H      ; byte: its extra information
COREBackgroundEvent                          equ     0F002H      ; byte: event of the background
CORECurrentASDAddress                        equ     0F004H      ; word: ASD of the current application
COREInitializationASDAddress                 equ     0F006H      ; word: ASD at initialisation
COREInitializationADDAddress                 equ     0F008H      ; word: ADD at initialisation

; Core routines (entry table)
coreRestoreCodeOverlay                       equ     7F00H
coreCommonBannerStateHandler                 equ     7F04H
coreCommonBannerStateHandlerWithPassword     equ     7F08H
corePasswordDefaultStateHandler              equ     7F0CH
corePasswordSetBannerStateHandler            equ     7F10H
corePasswordSetStateHandler                  equ     7F14H
coreRequestStateChange                       equ     7F18H
coreRequestModeChangeNext                    equ     7F1CH

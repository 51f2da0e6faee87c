;**FILE HOUR.ASM

; ********************************************************************
; *
; * K470 PERIODIC TASK BUILDER
; * July 2002
; *
; * Periodic Task: Alarm
; *
; ********************************************************************


$CASE ON
$LIST OFF
    INCLUDE '/kit/include/K470INC.H'

    INCLUDE '/kit/include/MODEL.H'
    INCLUDE '/kit/include/HW88349.H'
    INCLUDE '/kit/include/HWI2CEE.H'
    INCLUDE '/kit/include/HWBOND.H'
    INCLUDE '/kit/include/HWKBD.H'
    INCLUDE '/kit/include/HWMACRO.H'
    INCLUDE '/kit/include/HWMAIN.H'
    INCLUDE '/kit/include/HWRESET.H'
    INCLUDE '/kit/include/HWVARS.H'
    INCLUDE '/kit/include/HWSERMAC.H'
    INCLUDE '/kit/include/CORE.H'
    INCLUDE '/kit/include/COREMAC.H'
    INCLUDE '/kit/include/CORESVMC.H'
    INCLUDE '/kit/include/COMM.H'
    INCLUDE '/kit/include/LCD.H'
    INCLUDE '/kit/include/LCDMACRO.H'
    INCLUDE '/kit/include/LCDRAM.H'
    INCLUDE '/kit/include/DB.H'
    INCLUDE '/kit/include/DBMACRO.H'
    INCLUDE '/kit/include/AUD.H'
    INCLUDE '/kit/include/AUDMAC.H'
    INCLUDE '/kit/include/UTLMATH.H'
    INCLUDE '/kit/include/UTLMTHMC.H'
    INCLUDE '/kit/include/UTLEDT.H'
    INCLUDE '/kit/include/UTLEDTMC.H'
    INCLUDE '/kit/include/UTLDSP.H'
    INCLUDE '/kit/include/UTLDEF.H'
    INCLUDE '/kit/include/UTLDSPMC.H'
    INCLUDE '/kit/include/UTLACCMC.H'
    INCLUDE '/kit/include/UTLMSC.H'
    INCLUDE '/kit/include/UTLMSCMC.H'
    INCLUDE '/kit/include/UTLVARS.H'
    INCLUDE '/kit/include/UTILVARS.H'
    INCLUDE '/kit/include/KRES.H'
    INCLUDE '/kit/include/KRESMAC.H'
    INCLUDE '/kit/include/KSTP.H'
    INCLUDE '/kit/include/KSTPMAC.H'
    INCLUDE '/kit/include/KSYN.H'
    INCLUDE '/kit/include/KSYNMAC.H'
    INCLUDE '/kit/include/KTMR.H'
    INCLUDE '/kit/include/KTMRMAC.H'
    INCLUDE '/kit/include/KTOD.H'
    INCLUDE '/kit/include/KTODMAC.H'
    INCLUDE '/kit/include/KTZC.H'
    INCLUDE '/kit/include/KTZCMAC.H'
    INCLUDE '/kit/include/KBCK.H'
    INCLUDE '/kit/include/KBCKMAC.H'
    INCLUDE '/kit/include/USG.H'
    INCLUDE '/kit/include/USGVARS.H'
    INCLUDE '/kit/include/USGMAC.H'
    INCLUDE '/kit/include/TOD.H'
    INCLUDE '/kit/include/TODVARS.H'
    INCLUDE '/kit/include/ADD_HDR.H'
    INCLUDE '/kit/include/ADD_MAC.H'


$LIST ON

        DEFSECT ".text", CODE AT COREHEAPEEPROMOVERLAYADDRESS
        SECT    ".text" 

        GLOBAL      CODECOMMONADDRESS
CODECOMMONADDRESS:

     ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
     ;
     ; PERIODIC TASKS SOURCE FILE TO BE IN THE COMMON SECTION
     ; * Always have the Background Handler routine to be the first file
     ;
     ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;


    ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
    ;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

                ; reload the foreground state manager and background handler
                ; if it is determined that it is an EEPROM based application
                jr coreRestoreCodeOverlay

        GLOBAL      CommonCodeEnd
CommonCodeEnd:

        GLOBAL      CommonCodeSize
CommonCodeSize      equ     (CommonCodeEnd - CODECOMMONADDRESS)

;**END FILE HOUR.ASM

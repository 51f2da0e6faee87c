;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
;
; File Name    : abcsetbn.asm
; Purpose      : My App Application Set Banner State Manager
;
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
;;;;;;;;;;;;;DO NOT MODIFY THE FOLLOWING SUBROUTINE DEFINITION;;;;;;;;;;;;;;;;;

                IF @DEF('SUBROUTINE')
                    UNDEF SUBROUTINE
                ENDIF
                DEFINE  SUBROUTINE      "'abcsetbn'"
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
;
; Module Name : abcSetBannerStateManager
; Description : My App ASet Banner State Manager.
; Assumptions : Display is cleared on first time entry into the state.
; Input(s)    : CORECurrentEvent  - system event to be processed
; Output(s)   : None
;
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

                GLOBAL  abcSetBannerStateManager

abcSetBannerStateManager:

                ; Get the event to be processed.
                ld      A, [CORECurrentEvent]

                ; Check if State Entry Event.
                cp      A, #ABC_STATEENTRY
                jr      NZ, utlSetBannerStateManager

                ;**************************************************************
                ;
                ;                       STATE ENTRY
                ;
                ;**************************************************************

                ld        IY, #abcSetBannerMsg
                LCD_DISP_BANNER_MSG

                jr        utlSetBannerStateManager



;==============================================================================
;
;                THIS IS YOUR COSTUMIZED SET BANNER CREATED FROM DOVEL WIZARD
;
;==============================================================================

abcSetBannerMsg:

                db        LCDBANNER_COL1, DM5_S, DM5_E, DM5_T
                db        LCDBANNER_COL2, DM5_BLANK
                db        LCD_END_BANNER

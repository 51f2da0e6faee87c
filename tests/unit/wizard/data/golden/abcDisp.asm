;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
;
; File Name :   abcDisp.asm
; Purpose   :   My App Dovel Common Display Routines
;
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
;;;;;;;;;;;;;DO NOT MODIFY THE FOLLOWING SUBROUTINE DEFINITION;;;;;;;;;;;;;;;;;

                IF @DEF('SUBROUTINE')
                    UNDEF SUBROUTINE
                ENDIF
                DEFINE  SUBROUTINE      "'abcdisp'"
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
;
; Module Name : abcdvDefaultDisplay
; Description : Display MODE DEFAULT at default entry. This is merely used by the wizard
; Input(s)    : None
; Output(s)   : None
;
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

                GLOBAL  abcdvDefaultDisplay

abcdvDefaultDisplay:

                ld        IY,#abcdvDefaultDisplayLine1
                ld        IX,#abcdvDefaultDisplayLine2
                car       abcdvDisplayLine1Line2

                jr        abcdvDefaultDisplayExit

abcdvDefaultDisplayLine1:
                dw        LCDMAINDMLINE1COL10
                db        4, DM5_M, DM5_O, DM5_D, DM5_E

abcdvDefaultDisplayLine2:
                dw        LCDMAINDMLINE2COL6
                db        7, DM5_D, DM5_E, DM5_F, DM5_A, DM5_U, DM5_L, DM5_T

abcdvDefaultDisplayExit:

                ret


;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
;
; Module Name : abcdvSetDisplay
; Description : Display SET DEFAULT at set default entry. This is merely used by the wizard
; Input(s)    : None
; Output(s)   : None
;
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

                GLOBAL  abcdvSetDisplay

abcdvSetDisplay:

                ld        IY,#abcdvSetDisplayLine1
                ld        IX,#abcdvSetDisplayLine2
                car       abcdvDisplayLine1Line2

                jr        abcdvSetDisplayExit

abcdvSetDisplayLine1:
                dw        LCDMAINDMLINE1COL14
                db        3, DM5_S, DM5_E, DM5_T

abcdvSetDisplayLine2:

                dw        LCDMAINDMLINE2COL6
                db        7, DM5_D, DM5_E, DM5_F, DM5_A, DM5_U,DM5_L,DM5_T

abcdvSetDisplayExit:

                ret

;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;
;
; Module Name : abcdvDisplayLine1Line2
; Description : Display message at Main Dot Matrix Line 1 and Line 2
; Input(s)    : IY = table address for Line1, IX = table address for Line2
; Output(s)   : None
;
;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;

abcdvDisplayLine1Line2:

                push      IX
                LCD_DISP_FORMATTED_SMALL_PROP_WIDTH_DM_MSG

                pop       IX
                ld        IY,IX
                LCD_DISP_FORMATTED_SMALL_PROP_WIDTH_DM_MSG

abcdvDisplayLine1Line2Exit:
                ret


;==============================================================================
;
;                THIS IS YOUR COSTUMIZED MODE BANNER CREATED FROM DOVEL WIZARD
;
;==============================================================================

                GLOBAL      abcBannerMsg
abcBannerMsg:

                db        LCDBANNER_COL5, DM5_M, DM5_O, DM5_D, DM5_E
                db        LCDBANNER_COL3, DM5_A, DM5_DASH, DM5_1
                db        LCD_END_BANNER


                ;TODO: Add your own functionality display below or edit above display routines

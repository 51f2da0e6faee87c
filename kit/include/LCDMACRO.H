;=============================================================================
; File Name : LCDMACRO.H
; Purpose   : K470 display macros
;
; Kit header of the K470: equates, DEFINEs and macros only. Every
; generated wrapper includes all of them before its first section, so
; nothing here may emit code or data or declare a label or a GLOBAL.
;=============================================================================

; Show the table at IY (position word, count, characters) in the small
; proportional font of the main dot matrix.
LCD_DISP_FORMATTED_SMALL_PROP_WIDTH_DM_MSG MACRO
                car     lcdDispFormattedSmallPropWidthDmMsg
                ENDM

; Show the banner message at IY.
LCD_DISP_BANNER_MSG         MACRO
                car     lcdDispBannerMsg
                ENDM

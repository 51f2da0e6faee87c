;=============================================================================
; File Name : LCD.H
; Purpose   : K470 display: character codes, banner columns and display routines
;
; Kit header of the K470: equates, DEFINEs and macros only. Every
; generated wrapper includes all of them before its first section, so
; nothing here may emit code or data or declare a label or a GLOBAL.
;=============================================================================

; Display characters of the 5-dot font: the watch's character set
DM5_0                                        equ     00H
DM5_1                                        equ     01H
DM5_2                                        equ     02H
DM5_3                                        equ     03H
DM5_4                                        equ     04H
DM5_5                                        equ     05H
DM5_6                                        equ     06H
DM5_7                                        equ     07H
DM5_8                                        equ     08H
DM5_9                                        equ     09H
DM5_BLANK                                    equ     0AH
DM5_A                                        equ     0BH
DM5_B                                        equ     0CH
DM5_C                                        equ     0DH
DM5_D                                        equ     0EH
DM5_E                                        equ     0FH
DM5_F                                        equ     10H
DM5_G                                        equ     11H
DM5_H                                        equ     12H
DM5_I                                        equ     13H
DM5_J                                        equ     14H
DM5_K                                        equ     15H
DM5_L                                        equ     16H
DM5_M                                        equ     17H
DM5_N                                        equ     18H
DM5_O                                        equ     19H
DM5_P                                        equ     1AH
DM5_Q                                        equ     1BH
DM5_R                                        equ     1CH
DM5_S                                        equ     1DH
DM5_T                                        equ     1EH
DM5_U                                        equ     1FH
DM5_V                                        equ     20H
DM5_W                                        equ     21H
DM5_X                                        equ     22H
DM5_Y                                        equ     23H
DM5_Z                                        equ     24H
DM5_EXCLAMATION                              equ     25H
DM5_DBLQUOTE                                 equ     26H
DM5_NUMBER                                   equ     27H
DM5_DOLLAR                                   equ     28H
DM5_PERCENT                                  equ     29H
DM5_AMPERSAND                                equ     2AH
DM5_SGLQUOTE                                 equ     2BH
DM5_OPENPAR                                  equ     2CH
DM5_CLOSEPAR                                 equ     2DH
DM5_ASTERISK                                 equ     2EH
DM5_PLUS                                     equ     2FH
DM5_COMMA                                    equ     30H
DM5_DASH                                     equ     31H
DM5_PERIOD                                   equ     32H
DM5_SLASH                                    equ     33H
DM5_COLON                                    equ     34H
DM5_SEMICOLON                                equ     35H
DM5_LESSTHAN                                 equ     36H
DM5_EQUAL                                    equ     37H
DM5_GREATERTHAN                              equ     38H
DM5_QUESTION                                 equ     39H
DM5_ATREVERSED                               equ     3AH
DM5_OPENSQBRACKET                            equ     3BH
DM5_BACKSLASH                                equ     3CH
DM5_CLOSESQBRACKET                           equ     3DH
DM5_CIRCUMFLEX                               equ     3EH
DM5_UNDERSCORE                               equ     3FH
DM5_BACKAPOSTROPHE                           equ     40H
DM5_OPENBRACE                                equ     41H
DM5_VERTBAR                                  equ     42H
DM5_CLOSEBRACE                               equ     43H
DM5_TILDE                                    equ     44H

; Banner messages: a start column, the characters, the end mark
LCDBANNER_COL1                               equ     1
LCDBANNER_COL2                               equ     2
LCDBANNER_COL3                               equ     3
LCDBANNER_COL4                               equ     4
LCDBANNER_COL5                               equ     5
LCDBANNER_COL6                               equ     6
LCDBANNER_COL7                               equ     7
LCDBANNER_COL8                               equ     8
LCDBANNER_COL9                               equ     9
LCDBANNER_COL10                              equ     10
LCDBANNER_COL11                              equ     11
LCDBANNER_COL12                              equ     12
LCDBANNER_COL13                              equ     13
LCDBANNER_COL14                              equ     14
LCDBANNER_COL15                              equ     15
LCDBANNER_COL16                              equ     16
LCDBANNER_COL17                              equ     17
LCDBANNER_COL18                              equ     18
LCDBANNER_COL19                              equ     19
LCDBANNER_COL20                              equ     20
LCDBANNER_COL21                              equ     21
LCDBANNER_COL22                              equ     22
LCDBANNER_COL23                              equ     23
LCDBANNER_COL24                              equ     24
LCDBANNER_COL25                              equ     25
LCDBANNER_COL26                              equ     26
LCDBANNER_COL27                              equ     27
LCDBANNER_COL28                              equ     28
LCDBANNER_COL29                              equ     29
LCDBANNER_COL30                              equ     30
LCDBANNER_COL31                              equ     31
LCDBANNER_COL32                              equ     32
LCDBANNER_COL33                              equ     33
LCDBANNER_COL34                              equ     34
LCDBANNER_COL35                              equ     35
LCD_END_BANNER                               equ     068H      ; the watch's end of text

; Display routines of the core (entry table)
lcdDispFormattedSmallPropWidthDmMsg          equ     07F40H      ; IY: position word, count, characters
lcdDispBannerMsg                             equ     07F44H      ; IY: banner message

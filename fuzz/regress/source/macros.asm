; Hardware of the K470 watch and the macros that every module of the
; firmware shares.

LCD_BASE	EQU	2000H		; display memory, one byte per digit
PORT_KEYS	EQU	20H		; key port in the BR page
PORT_BEEP	EQU	21H		; beeper port in the BR page
TICKS_PER_SEC	EQU	32		; timer ticks in one second
DIGITS		EQU	6		; digits of the display

; Saves the working registers of an interrupt handler.
SAVE_ALL	MACRO
	PUSH	BA
	PUSH	HL
	PUSH	IX
	ENDM

; Restores what SAVE_ALL saved and returns from the interrupt.
RESTORE_ALL	MACRO
	POP	IX
	POP	HL
	POP	BA
	RETE
	ENDM

; Counts the byte at ADDR from 0 up to LIMIT-1 and back to 0; carries into
; the label CARRY when it wraps.
COUNT_MOD	MACRO	ADDR, LIMIT, CARRY
	LD	HL,#ADDR
	INC	[HL]
	LD	A,[HL]
	CP	A,#LIMIT
	JR	C,^NOWRAP
	LD	[HL],#0
	JR	CARRY
^NOWRAP:
	ENDM

; Fills COUNT bytes from ADDR with VALUE.
FILL	MACRO	ADDR, COUNT, VALUE
	LD	IX,#ADDR
	LD	B,#COUNT
^LOOP:	LD	[IX],#VALUE
	INC	IX
	DJR	NZ,^LOOP
	ENDM
; Segment patterns of the digits 0-9 for the seven-segment display.

font:	DB	3FH, 06H, 5BH, 4FH, 66H	; 0 1 2 3 4
	DB	6DH, 7DH, 07H, 7FH, 6FH	; 5 6 7 8 9
font_end:

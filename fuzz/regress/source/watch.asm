; A small firmware for the K470 watch: keeps the time of day from a 32 Hz
; timer interrupt, shows it on six digits and beeps on the hour.

	NAME	"watch"
	INCLUDE	"watch.inc"

	DEFSECT	"vectors", CODE AT 0
	DEFSECT	"code", CODE AT 100H
	DEFSECT	"tables", CODE, ROMDATA AT 800H
	DEFSECT	"ram", DATA AT 1000H

; ---------------------------------------------------------------- data
	SECT	"ram"
ticks:		DS	1		; timer ticks of the running second
seconds:	DS	1
minutes:	DS	1
hours:		DS	1
digits:		DS	DIGITS		; segment patterns being shown
alarm_on:	DS	1
stack:		DS	32		; the stack grows down from stack_top
stack_top:

; ---------------------------------------------------------------- vectors
	SECT	"vectors"
	JRL	reset			; reset vector
	JRL	timer_irq		; timer interrupt
	JRL	key_irq			; key interrupt

; ---------------------------------------------------------------- code
	SECT	"code"
	GLOBAL	reset
reset:	LD	SP,#stack_top
	LD	BR,#PORT_KEYS >> 8
	FILL	ticks, 4, 0		; clear the clock
	FILL	digits, DIGITS, 0
	LD	A,#0
	LD	[alarm_on],A
	LD	SC,#0			; interrupts on
main:	HALT				; wait for the next interrupt
	CARL	show_time
	LD	A,[alarm_on]
	CP	A,#0
	JR	Z,main			; no alarm: back to sleep
	CARS	beep
	JRS	main

; The timer interrupt: one tick; the clock runs in a chain of counters.
timer_irq:
	SAVE_ALL
	COUNT_MOD	ticks, TICKS_PER_SEC, tick_done
	COUNT_MOD	seconds, 60, tick_done
	COUNT_MOD	minutes, 60, tick_done
	COUNT_MOD	hours, 24, tick_done
tick_done:
	RESTORE_ALL

; The key interrupt: any key switches the hourly alarm on or off.
key_irq:
	SAVE_ALL
	LD	A,[BR:PORT_KEYS]
	AND	A,#0FH
	JRS	Z,key_done
	LD	HL,#alarm_on
	XOR	[HL],#1
key_done:
	RESTORE_ALL

; Puts the segment patterns of hours and minutes into digits.
show_time:
	LD	IY,#digits
	LD	A,[hours]
	CARS	two_digits
	LD	A,[minutes]
	CARS	two_digits
	LD	A,[seconds]
	CARS	two_digits
	LD	IX,#digits
	LD	HL,#LCD_BASE
	LD	B,#DIGITS
copy:	LD	[HL],[IX]
	INC	IX
	INC	HL
	DJR	NZ,copy
	RET

; Writes the patterns of the two decimal digits of A at [IY] and advances IY.
two_digits:
	LD	B,#0
tens:	CP	A,#10
	JRS	C,units
	SUB	A,#10
	INC	B
	JRS	tens
units:	PUSH	BA
	LD	A,B
	CARS	pattern
	POP	BA
pattern:			; A = digit: one pattern to [IY]
	LD	HL,#font
	ADD	HL,BA		; B is 0 here only for the second digit
	LD	L,[HL]
	LD	[IY],L
	INC	IY
	RET

; Beeps for a while when the minutes and seconds are 0.
beep:	LD	A,[minutes]
	OR	A,[seconds]
	JR	NZ,quiet
	LD	A,#80H
	LD	[BR:PORT_BEEP],A
	LD	B,#200
wait:	NOP
	NOP
	DJR	NZ,wait
	LD	[BR:PORT_BEEP],#0
quiet:	RET

; ---------------------------------------------------------------- tables
	SECT	"tables"
	INCLUDE	"font.inc"
days:	DW	31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31
banner:	ASCIZ	"K470"

	END

	DEFSECT	"code", CODE
	SECT	"code"
	GLOBAL	Start, Mid, mid, Back
Start:	JR	Z,Back
	DS	100
Mid:	NOP
mid:	NOP
	JR	NZ,Start
	DS	200
Back:	JR	C,Mid
	DW	Back, Mid, mid, Start
	LD	HL,#later
later:	RET
	END

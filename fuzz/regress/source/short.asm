	DEFSECT "c", CODE AT 0
	SECT "c"
x:	JRL	x	; c
	JRL	x ; c
	JRL	x	
	LD	A,#1	; c
	LD A,#x >> 8

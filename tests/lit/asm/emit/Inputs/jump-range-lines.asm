 $PAGE ,0
	DEFSECT "c", CODE AT 100H
	SECT "c"
back:	NOP
	DS 200
	JRS back
	JRS back
	JRS back
	DJR NZ,back
	DJR NZ,back
	JR Z,back
	JR Z,back
	DS 33000
	JR Z,back
	JR Z,back
	CAR back
	CAR back

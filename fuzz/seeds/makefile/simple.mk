CC = pilg
OBJ = a.obj b.obj
.SUFFIXES: .asm .obj
.asm.obj:
	$(CC) -o $@ $<

all: prog.abs
prog.abs: $(OBJ)
	@echo linking $(OBJ:.obj=.o) > $*.log
	-quib @<<
$(OBJ)
<<
!if "$(CC)" == "pilg"
X = yes
!else
X = no
!endif
clean:
	del *.obj
	$(MAKE) -n all

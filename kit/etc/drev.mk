# drev.mk: the make utility's default macros and suffix rules for the K470
# toolchain. drev reads it before the makefiles (unless -r); a drev.mk in the
# current directory or in HOME is read in its place.

.SUFFIXES: .abs .sre .hex .out .obj .src .asm .c

# A command that begins with $(MAKE) runs as a make inside drev.
MAKE = drev

# The tools and their options.
AS = pilg
ASFLAGS =
LK = quib
LKFLAGS =
LC = vorn
LCFLAGS = -de0r88349.dsc
CC = hulm
CFLAGS =

# Sources to objects: assembler sources and the C compiler's output through
# the assembler, C sources through the control program.
.asm.obj:
	$(AS) $(ASFLAGS) -o $@ $<
.src.obj:
	$(AS) $(ASFLAGS) -o $@ $<
.c.obj:
	$(CC) -c $(CFLAGS) -o $@ $<

# Objects to a linked object, and that to the located program in the
# locator's formats (IEEE 695, Motorola S records, Intel hex).
.obj.out:
	$(LK) $(LKFLAGS) -o $@ $<
.out.abs:
	$(LC) $(LCFLAGS) -o $@ $<
.out.sre:
	$(LC) -f2 $(LCFLAGS) -o $@ $<
.out.hex:
	$(LC) -f3 $(LCFLAGS) -o $@ $<

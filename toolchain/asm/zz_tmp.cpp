// Defines one global int, zero at program start, with no logic.
int k470_placeholder_asm;

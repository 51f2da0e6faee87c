// Defines one zero-initialised global integer and contains no other code.
int k470_placeholder_i3e;

// The program quib: the E0R88 object linker.
#include "ld_main.h"

int main(int argc, char **argv) { return ld_main(argc, argv); }

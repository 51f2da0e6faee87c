// The program sylbo: the equate maker of the E0R88 kit.
#include "sylbo_equ.h"

int main(int argc, char **argv) { return sylbo_main(argc, argv); }

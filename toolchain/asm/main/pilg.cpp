// The program pilg: the E0R88 assembler.
#include "e0r88_target.h"

int main(int argc, char **argv) { return pilg_main(argc, argv); }

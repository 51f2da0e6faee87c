// The program hulm: the control program of the E0R88 toolchain.
#include "hulm_main.h"

int main(int argc, char **argv) { return hulm_main(argc, argv); }

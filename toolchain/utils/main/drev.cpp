// The program drev: the kit's make utility.
#include "drev_main.h"

int main(int argc, char **argv) { return drev_main(argc, argv); }

// The program vorn: the E0R88 locator.
#include "loc_main.h"

int main(int argc, char **argv) { return loc_main(argc, argv); }

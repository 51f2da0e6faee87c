// Completion of the description model.
#include "eel_complete.h"

void eel_complete_model() {}

// Completing and checking the model after the parse: names resolved into
// records, mapping lists flattened and checked, clusters, the default load
// module and the section rules.
#pragma once

// Runs every completion step on the model of the read.
void eel_complete_model();

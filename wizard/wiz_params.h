// The parameter file with the application's 28-byte control block, the
// variable-offsets header and the mode header with the state and event equates.
#pragma once

#include "wiz_frame.h"
#include "wiz_records.h"

// a + "por.asm": the control block that the Dovel builder packs into the
// parameter image; counts of resources not owned are written as 0. 44 lines.
int BuildPorAsm(WizardLines &lines, ProjectRecord &record, ResourceAnswers resources);

// a + "vars.h": one byte of application system data per owned resource
// instance and the size equate. 23 lines plus one per resource line.
int BuildVarsHeader(WizardLines &lines, ProjectRecord &record, ResourceAnswers resources);

// a + ".h": the state and event equates of the state managers. 28 lines.
int BuildModeHeader(WizardLines &lines, ProjectRecord &record);

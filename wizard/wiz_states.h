// The skeleton code of a new Dovel: the default and set state managers (or the
// set state's short form), the popup and password state handlers, the
// background handler and the utility routines.
#pragma once

#include "wiz_frame.h"
#include "wiz_records.h"

// a + "def.asm": the default state manager (state 1). 55 lines.
int BuildDefAsm(WizardLines &lines, ProjectRecord &record);
// a + "set.asm": the set state manager. 61 lines.
int BuildSetAsm(WizardLines &lines, ProjectRecord &record);
// a + "set.asm" without a set state: a state manager that only hands over to
// the core. 14 lines.
int BuildSetAsmStub(WizardLines &lines, ProjectRecord &record);
// a + "popup.asm": the popup state handler. 15 lines.
int BuildPopupAsm(WizardLines &lines, ProjectRecord &record);
// a + "pwdef.asm", "pwban.asm", "pwset.asm": the password state handlers. 18 lines each.
int BuildPwDefAsm(WizardLines &lines, ProjectRecord &record);
int BuildPwBanAsm(WizardLines &lines, ProjectRecord &record);
int BuildPwSetAsm(WizardLines &lines, ProjectRecord &record);
// a + "Util.asm": the utility routines. 16 lines.
int BuildUtilAsm(WizardLines &lines, ProjectRecord &record);
// a + "BckHd.asm": the background handler. 39 lines.
int BuildBckHdAsm(WizardLines &lines, ProjectRecord &record);

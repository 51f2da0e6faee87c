// Transfer sessions as the exports start them, and the library's message boxes.
#pragma once

#include "fyrn_ui.h"

struct LinkConfig;

enum class SessionKind { kSend, kGet };

// The title of every message box: the application title when the host set one.
std::string MessageTitle(const LinkConfig &config);
// Shows message id in a message box over owner; answers the button pressed.
int ShowMessage(const LinkConfig &config, void *owner, int id, UiIcon icon, UiButtons buttons);
// Opens the watch and runs one session of the kind; answers its status.
int RunSession(LinkConfig &config, void *owner, SessionKind kind);

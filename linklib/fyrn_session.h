// Transfer sessions: SKYLSendData and SKYLGetData open the watch and run one
// session, named in the packet log, driven step by step by the progress
// dialog or the hidden loop; failures are explained in the error dialog and
// the device is tidied afterwards.
#pragma once

#include <string>

#include "fyrn_ui.h"

struct LinkConfig;

enum class SessionKind { kSend, kGet };

// The status a session answers when the user ends it at the packet pause.
constexpr int kStatusUserStopped = -8;

// The title of every message box: the application title when the host set one.
std::string MessageTitle(const LinkConfig &config);
// Shows message id in a message box over owner; answers the button pressed.
int ShowMessage(const LinkConfig &config, void *owner, int id, UiIcon icon, UiButtons buttons);
// Opens the watch and runs one session of the kind; answers its status.
int RunSession(LinkConfig &config, void *owner, SessionKind kind);
// The sessions themselves (the watch is open).
int GetDataSession(LinkConfig &config, void *owner);
int SendDataSession(LinkConfig &config, void *owner);
// The packet log of a session started now: "<folder>/YYYY-MM-DD HHMMSS.hex",
// or empty without a packet output folder.
std::string SessionLogName(const std::string &folder);
// The error dialog's main message and details (0: none) of a status.
void ErrorMessages(int status, int *main_message, int *details);

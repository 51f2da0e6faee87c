// Sessions started by SKYLSendData and SKYLGetData.
#include "fyrn_session.h"

#include "fyrn_config.h"
#include "fyrn_device.h"
#include "fyrn_messages.h"
#include "fyrn_transport.h"

std::string MessageTitle(const LinkConfig &config) {
  return config.app_title.empty() ? std::string(MessageText(kMessageDefaultTitle))
                                  : config.app_title;
}

int ShowMessage(const LinkConfig &config, void *owner, int id, UiIcon icon, UiButtons buttons) {
  return CurrentUi().MessageBox(owner, MessageText(id), MessageTitle(config), icon, buttons);
}

int RunSession(LinkConfig &config, void *owner, SessionKind kind) {
  // The library has no transport to the watch yet: the watch cannot be opened.
  ShowMessage(config, owner,
              kind == SessionKind::kSend ? kMessageReconnectBattery : kMessageCheckConnection,
              kUiIconExclamation, kUiButtonsOk);
  return kStatusNoWatch;
}

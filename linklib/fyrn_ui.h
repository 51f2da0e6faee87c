// The library's user interface, behind a small interface so that tests can
// record what it shows: message boxes now, the session dialogs later.
#pragma once

#include <string>

enum UiIcon { kUiIconNone, kUiIconExclamation, kUiIconWarning };
enum UiButtons { kUiButtonsOk, kUiButtonsYesNo };
enum UiAnswer { kUiAnswerOk = 1, kUiAnswerYes = 6, kUiAnswerNo = 7 };

struct LinkUi {
  virtual ~LinkUi() = default;
  // Shows a message box over owner (a QWidget*, or null) and answers the button pressed.
  virtual int MessageBox(void *owner, const std::string &text, const std::string &title,
                         UiIcon icon, UiButtons buttons) = 0;
  // Sounds the platform's beep.
  virtual void Beep() = 0;
};

// The interface in use: the one set with SetLinkUi, else the Qt form.
LinkUi &CurrentUi();
// Replaces the interface (null: back to the Qt form).
void SetLinkUi(LinkUi *ui);
// The Qt form of the interface.
LinkUi &QtUi();

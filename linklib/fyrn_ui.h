// The library's user interface, behind a small interface so that tests can
// record what it shows: message boxes, the progress dialog that drives a
// session, the hidden loop, the packet-pause question and the error dialog.
#pragma once

#include <functional>
#include <string>

enum UiIcon { kUiIconNone, kUiIconExclamation, kUiIconWarning };
enum UiButtons { kUiButtonsOk, kUiButtonsYesNo };
enum UiAnswer { kUiAnswerOk = 1, kUiAnswerYes = 6, kUiAnswerNo = 7 };

// The progress dialog as a session's tick sees it.
struct ProgressView {
  virtual ~ProgressView() = default;
  virtual void SetProgress(int percent) = 0;
};

struct LinkUi {
  virtual ~LinkUi() = default;
  // Shows a message box over owner (a QWidget*, or null) and answers the button pressed.
  virtual int MessageBox(void *owner, const std::string &text, const std::string &title,
                         UiIcon icon, UiButtons buttons) = 0;
  // Sounds the platform's beep.
  virtual void Beep() = 0;
  // Runs the modal progress dialog over owner; every interval_ms it calls
  // tick, which answers false to end the dialog. A tick is never re-entered.
  virtual void RunProgressDialog(void *owner, const std::string &title, const std::string &text,
                                 int interval_ms,
                                 const std::function<bool(ProgressView &)> &tick) = 0;
  // Runs a private loop that calls tick every interval_ms until it answers false.
  virtual void RunHiddenLoop(int interval_ms, const std::function<bool()> &tick) = 0;
  // Asks "Continue with next packet?" over the progress dialog; true for Yes.
  virtual bool AskPacketPause(ProgressView &dialog) = 0;
  // Shows the error dialog modally; details empty: no Details button.
  virtual void ErrorDialog(void *owner, const std::string &title, const std::string &main_text,
                           const std::string &details) = 0;
  // True once when the computer announced a power event (not watched on Linux).
  virtual bool PowerEvent() { return false; }
};

// The interface in use: the one set with SetLinkUi, else the Qt form.
LinkUi &CurrentUi();
// Replaces the interface (null: back to the Qt form).
void SetLinkUi(LinkUi *ui);
// The Qt form of the interface.
LinkUi &QtUi();

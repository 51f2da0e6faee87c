// A recording stand-in for the library's user interface: it records every
// message box and dialog, answers them as told, and runs a session's ticks
// one after another without a timer.
#pragma once

#include <string>
#include <vector>

#include "fyrn_ui.h"

struct FakeUi : LinkUi, ProgressView {
  std::vector<std::string> shown;
  int yes_no_answer = kUiAnswerYes;
  bool pause_answer = true;
  int power_event_at_tick = -1;
  int ticks = 0;
  std::vector<int> progress;

  int MessageBox(void *, const std::string &text, const std::string &title, UiIcon icon,
                 UiButtons buttons) override {
    shown.push_back(title + ": " + text + (icon == kUiIconExclamation ? " (!)" : ""));
    return buttons == kUiButtonsYesNo ? yes_no_answer : kUiAnswerOk;
  }
  void Beep() override { shown.push_back("beep"); }
  void RunProgressDialog(void *, const std::string &title, const std::string &text, int,
                         const std::function<bool(ProgressView &)> &tick) override {
    shown.push_back("progress " + title + ": " + text);
    while (tick(*this)) {
    }
  }
  void RunHiddenLoop(int, const std::function<bool()> &tick) override {
    while (tick()) {
    }
  }
  bool AskPacketPause(ProgressView &) override {
    shown.push_back("pause");
    return pause_answer;
  }
  void ErrorDialog(void *, const std::string &title, const std::string &main_text,
                   const std::string &details) override {
    shown.push_back("error " + title + ": " + main_text + " | " + details);
  }
  bool PowerEvent() override { return ++ticks == power_event_at_tick; }
  void SetProgress(int percent) override { progress.push_back(percent); }
};

// What the pages share: the program's services (message boxes, the program
// folder, the Generating page's pace) and the taking of values from edit boxes
// with the class library's checks.
#pragma once

#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <string>

// The services a page reaches outside itself; tests replace the message box.
struct WizardUi {
  // Shows a message box with an OK button and waits for it.
  std::function<void(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                     const QString &text)>
      message_box;
  std::string program_dir;           // where builder.ini lies, with its final '/'
  int generating_interval_ms = 200;  // the Generating page's pace
};

// The services of the running program: real message boxes.
WizardUi wiz_default_ui(const std::string &program_dir);

// Takes an unsigned byte from an edit box: a number from 0 to 255, then within
// first..last. On failure the message goes out, the box gets the focus with its
// text selected, and the result is false.
bool wiz_take_byte(const WizardUi &ui, QWidget *page, QLineEdit *edit, int first, int last,
                   uint8_t &value);

// Takes a text of at most limit characters (same failure handling).
bool wiz_take_text(const WizardUi &ui, QWidget *page, QLineEdit *edit, int limit, QString &value);

// Message boxes and value checks shared by the pages.
#include "wiz_exchange.h"

#include "wiz_gui_text.h"

namespace {

// Moves values from edit boxes into the pages' variables and turns bad input away. A check that
// fails comes through here: the message is shown first, and once it is closed the box gets the
// focus with its text selected, ready to be overtyped. The output variable is written after the
// checks have passed, so a refused value leaves the old one in place.
void refuse(const WizardUi &ui, QWidget *page, QLineEdit *edit, const QString &text) {
  ui.message_box(page, QMessageBox::Warning, kProgramTitle, text);
  edit->setFocus();
  edit->selectAll();
}

}  // namespace

WizardUi wiz_default_ui(const std::string &program_dir) {
  WizardUi ui;
  ui.program_dir = program_dir;
  ui.message_box = [](QWidget *parent, QMessageBox::Icon icon, const QString &title,
                      const QString &text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
  };
  return ui;
}

bool wiz_take_byte(const WizardUi &ui, QWidget *page, QLineEdit *edit, int first, int last,
                   uint8_t &value) {
  // Blanks around the number are allowed, as the class library's scanner allows them.
  const QString text = edit->text().trimmed();
  bool digits = !text.isEmpty();
  for (QChar c : text) digits = digits && c >= '0' && c <= '9';
  // Signs and letters give -1, and more than nine characters give 256 so that toInt() cannot
  // overflow. Both end in the byte message; "0000000007" is refused for its ten characters.
  const int number = !digits ? -1 : text.size() <= 9 ? text.toInt() : 256;
  if (number < 0 || number > 255) {
    refuse(ui, page, edit, kEnterByte);
    return false;
  }
  if (number < first || number > last) {
    refuse(ui, page, edit, QString(kEnterIntegerBetween).arg(first).arg(last));
    return false;
  }
  value = uint8_t(number);
  return true;
}

bool wiz_take_text(const WizardUi &ui, QWidget *page, QLineEdit *edit, int limit, QString &value) {
  const QString text = edit->text();
  if (text.size() > limit) {
    refuse(ui, page, edit, QString(kEnterNoMoreThan).arg(limit));
    return false;
  }
  value = text;
  return true;
}

// Controls of the pages that Qt lacks as such: the caption label with a
// background colour, and an edit box with arrows that step within a range
// while the box itself takes any text.
#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>

// A caption whose background colour can be set (the pages' Label controls).
class CLabelControl : public QLabel {
 public:
  CLabelControl(const QString &caption, QWidget *parent);
  // Sets the BackColor of the label.
  void SetBackColor(QColor color);
};

// An edit box with up and down arrows (the pages' spin controls with their
// buddies): the arrows step the number within first..last; the box accepts any
// text, which the page checks when it takes its values.
class RangeEdit : public QWidget {
 public:
  RangeEdit(QWidget *parent);
  void SetRange(int first, int last);
  QLineEdit *edit() const { return edit_; }
  QToolButton *up() const { return up_; }
  QToolButton *down() const { return down_; }

 private:
  void Step(int delta);
  QLineEdit *edit_;
  QToolButton *up_;
  QToolButton *down_;
  int first_ = 0;
  int last_ = 100;
};

// The pages' pictures and the program's icon, drawn at run time.
QPixmap wiz_step1_picture();
QPixmap wiz_guide_picture();
QPixmap wiz_indicator_picture(int indicator);  // 0 to 10, the order of the flag boxes
QPixmap wiz_program_icon();

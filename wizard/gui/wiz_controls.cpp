// Label and range-edit controls and the pages' artwork.
#include "wiz_controls.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPolygon>
#include <QVBoxLayout>

// Builds small composite widgets and paints the wizard's artwork in code, so no image files have
// to be shipped. The range edit keeps its limits apart from its text: typing is unrestricted, and
// the limits take effect when an arrow is clicked. The picture functions share one pattern, a
// pixmap filled with a background and then painted on. Since they create QPixmap objects, the Qt
// GUI application object must exist before they are called.
CLabelControl::CLabelControl(const QString &caption, QWidget *parent) : QLabel(caption, parent) {}

void CLabelControl::SetBackColor(QColor color) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, color);
  setPalette(palette);
  // Without this a label lets its parent show through, and the new Window colour would stay
  // invisible.
  setAutoFillBackground(true);
}

RangeEdit::RangeEdit(QWidget *parent)
    : QWidget(parent),
      edit_(new QLineEdit(this)),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton *button : {up_, down_}) {
    button->setFixedSize(16, 11);
    // A held arrow repeats its clicked signal, so Step() runs again and again until the button is
    // released.
    button->setAutoRepeat(true);
  }
  edit_->setMaximumWidth(48);
  auto *arrows = new QVBoxLayout;
  arrows->setSpacing(0);
  arrows->addWidget(up_);
  arrows->addWidget(down_);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(1);
  row->addWidget(edit_);
  // The inner layout was made without a parent; adding it here hands its ownership to the row.
  row->addLayout(arrows);
  QObject::connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
  QObject::connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

// Stores the limits without touching the text, which may lie outside them until the next step.
// first must not exceed last, since Step() applies the upper limit after the lower.
void RangeEdit::SetRange(int first, int last) {
  first_ = first;
  last_ = last;
}

void RangeEdit::Step(int delta) {
  bool ok = false;
  int value = edit_->text().trimmed().toInt(&ok);
  // Text that is no number restarts at first_ and ignores delta. With 0..100, "abc" becomes 0,
  // "100" stepped up stays 100, and "250" stepped down becomes 249 and is then cut to 100.
  value = ok ? value + delta : first_;
  if (value < first_) value = first_;
  if (value > last_) value = last_;
  edit_->setText(QString::number(value));
}

namespace {

QPixmap canvas(int width, int height, QColor fill) {
  QPixmap pixmap(width, height);
  // A new QPixmap holds undefined pixels, so it is filled before anything is painted, also when
  // the fill is transparent.
  pixmap.fill(fill);
  return pixmap;
}

}  // namespace

QPixmap wiz_step1_picture() {
  QPixmap pixmap = canvas(120, 180, QColor(32, 48, 96));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(200, 200, 210), 6));
  painter.setBrush(QColor(20, 20, 30));
  painter.drawEllipse(QRect(20, 50, 80, 80));
  painter.fillRect(QRect(45, 20, 30, 30), QColor(90, 90, 100));
  painter.fillRect(QRect(45, 130, 30, 30), QColor(90, 90, 100));
  painter.setPen(QColor(120, 230, 140));
  painter.drawText(QRect(20, 50, 80, 80), Qt::AlignCenter, "K470");
  return pixmap;
}

QPixmap wiz_guide_picture() {
  // The watch display: two dot-matrix lines, Line1 and Line2, and its 42 columns.
  QPixmap pixmap = canvas(440, 70, QColor(200, 210, 190));
  QPainter painter(&pixmap);
  QFont font = painter.font();
  font.setPointSize(6);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(2, 24, "Line1");
  painter.drawText(2, 48, "Line2");
  for (int column = 1; column <= 42; ++column) {
    // Boxes are 7 wide at a pitch of 9. Column 1 starts at 34 and column 42 at 34 + 41 * 9 = 403,
    // which ends inside the 440 pixels.
    const int x = 34 + (column - 1) * 9;
    painter.drawRect(x, 14, 7, 12);
    painter.drawRect(x, 38, 7, 12);
    // Numbers stand under columns 1, 5, 10 and so on up to 40.
    if (column == 1 || column % 5 == 0) painter.drawText(x, 64, QString::number(column));
  }
  return pixmap;
}

namespace {

// Shapes for the indicators whose symbol the display's font may lack: the
// hourglass, the stopwatch and the alarm clock (drawn on an 18-pixel square).
void draw_hourglass(QPainter &painter) {
  // The corners are listed so that two edges cross at (9, 9), which makes two triangles meeting at
  // their tips.
  painter.drawPolygon(QPolygon({QPoint(4, 2), QPoint(14, 2), QPoint(4, 16), QPoint(14, 16)}));
}
void draw_stopwatch(QPainter &painter) {
  painter.drawEllipse(QRect(3, 4, 12, 12));
  painter.drawLine(9, 1, 9, 4);
  // The circle's centre is (9, 10), where the hand starts; draw_alarm uses the same circle.
  painter.drawLine(9, 10, 12, 7);
}
void draw_alarm(QPainter &painter) {
  painter.drawEllipse(QRect(3, 4, 12, 12));
  painter.drawLine(2, 4, 5, 1);
  painter.drawLine(16, 4, 13, 1);
  painter.drawLine(9, 10, 9, 6);
}

struct Indicator {
  const char *symbol;
  void (*shape)(QPainter &);  // drawn when the font has no glyph for the symbol
};

}  // namespace

QPixmap wiz_indicator_picture(int indicator) {
  // L, A, P, note, hourglass, curved arrow, triangle, stopwatch, moon, alarm, timeline.
  static const Indicator kIndicators[] = {{"L", nullptr},
                                          {"A", nullptr},
                                          {"P", nullptr},
                                          {"\u266A", nullptr},
                                          {"\u231B", draw_hourglass},
                                          {"\u21B7", nullptr},
                                          {"\u25BC", nullptr},
                                          {"\u23F1", draw_stopwatch},
                                          {"\u263E", nullptr},
                                          {"\u23F0", draw_alarm},
                                          {"\u25AE\u25AE\u25AE", nullptr}};
  // An index outside 0 to 10 falls back to the first row instead of reading past the table.
  const Indicator &row = kIndicators[indicator >= 0 && indicator <= 10 ? indicator : 0];
  // The last indicator has three characters and gets double width.
  QPixmap pixmap = canvas(indicator == 10 ? 36 : 18, 18, Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  const QString symbol = QString::fromUtf8(row.symbol);
  const QFontMetrics metrics(painter.font());
  bool drawable = true;
  // Tests whole code points, and a single missing one makes the symbol undrawable.
  for (char32_t code : symbol.toUcs4()) drawable = drawable && metrics.inFontUcs4(code);
  // A row without a shape is drawn as text even when the font lacks its glyph.
  if (!drawable && row.shape) {
    painter.setRenderHint(QPainter::Antialiasing);
    row.shape(painter);
  } else {
    painter.drawText(pixmap.rect(), Qt::AlignCenter, symbol);
  }
  return pixmap;
}

QPixmap wiz_program_icon() {
  QPixmap pixmap = canvas(32, 32, Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(32, 48, 96));
  painter.setPen(QPen(QColor(200, 200, 210), 2));
  painter.drawEllipse(QRect(4, 4, 24, 24));
  painter.setPen(QPen(QColor(120, 230, 140), 2));
  // Both hands start at the centre of the circle, (16, 16).
  painter.drawLine(16, 16, 16, 8);
  painter.drawLine(16, 16, 22, 16);
  return pixmap;
}

// The memory-usage window.
#include "bgui_analyze.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

// Lays out a finished analysis report as captioned values, a list of sections and an OK button.
// The report's kind decides the captions and which rows appear, and a running row counter places
// each widget below the last. All texts are copied into the widgets, so the report is not needed
// after construction.
frmAnalyze::frmAnalyze(QWidget *parent, const AnalysisReport &report) : QDialog(parent) {
  const bool dovel = report.kind == BuilderKind::Dovel;
  setObjectName("frmAnalyze");
  setWindowTitle(dovel ? "Dovel Memory Usage Analysis" : "Periodic Task Script Builder");
  auto *grid = new QGridLayout(this);
  int row = 0;
  // Adds one caption and value pair and moves row on. The label is returned so that its font can
  // serve as the base for the error label.
  auto value_row = [&](const char *caption, const char *name, const std::string &value) {
    grid->addWidget(new QLabel(caption, this), row, 0);
    auto *label = new QLabel(QString::fromStdString(value), this);
    label->setObjectName(name);
    grid->addWidget(label, row, 1);
    ++row;
    return label;
  };
  value_row("Code File:", "LabelFileName", report.file_name);
  if (!dovel) value_row("Periodic Task Control Byte", "LabelControlByte", report.control_byte);
  value_row("EEPROM Memory Usage", "LabelAllocationSize", report.allocation_size);
  QLabel *size = value_row("Code Size", "LabelDatabaseSize", report.code_size);
  if (dovel) value_row("Common Section Usage:", "LabelMaxCommonUsage", report.common_usage);
  // Remembers the row of Maximum State Usage, which is 4 in both layouts, so the error label can
  // stand beside it and the row below.
  const int overlay_row = row;
  value_row("Maximum State Usage:", "LabelMaxStateUsage", report.max_state_usage);
  if (dovel) value_row("Maximum Overlay Usage:", "LabelMaxOverlayUsage", report.overlay_usage);
  value_row("Overlay Size:", "LabelFirmwareOverlaySize", report.overlay_size);

  auto *error = new QLabel("ERROR", this);
  error->setObjectName("LabelError");
  QFont font = size->font();
  font.setBold(true);
  // A font sized in pixels reports a point size of -1; 14 is used then. Otherwise 9 points become
  // 13.5.
  font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 1.5 : 14);
  error->setFont(font);
  QPalette palette = error->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
  error->setPalette(palette);
  // The label is made in either case and merely hidden when the report has no error.
  error->setVisible(report.error);
  grid->addWidget(error, overlay_row, 2, 2, 1);

  auto *list = new QTreeWidget(this);
  list->setObjectName("ListView1");
  list->setRootIsDecorated(false);
  list->setColumnCount(2);
  list->setHeaderLabels({dovel ? "Section" : "Periodic Task", "Memory Usage"});
  for (const auto &r : report.rows)
    list->addTopLevelItem(
        new QTreeWidgetItem({QString::fromStdString(r.first), QString::fromStdString(r.second)}));
  list->setColumnWidth(0, list->viewport()->width() / 2);
  grid->addWidget(list, row++, 0, 1, 3);

  auto *ok = new QPushButton("OK", this);
  ok->setObjectName("OKButton");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  grid->addWidget(ok, row, 2);
}

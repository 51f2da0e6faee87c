// frmAnalyze: the memory-usage window, made fresh for every analysis.
#pragma once

#include <QDialog>

#include "bld_analysis.h"

class frmAnalyze : public QDialog {
 public:
  frmAnalyze(QWidget *parent, const AnalysisReport &report);
};

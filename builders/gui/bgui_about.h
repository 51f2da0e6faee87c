// frmAbout: the About box with the builder's title, version and description,
// and the button that starts the system-information program.
#pragma once

#include <QDialog>

#include "bgui_services.h"
#include "bld_tree.h"

class frmAbout : public QDialog {
 public:
  frmAbout(QWidget *parent, BuilderKind kind, const GuiServices &services);

 private:
  void StartSysInfo();
  BuilderKind kind_;
  const GuiServices &services_;
};

// The version line of a builder: "Version 1.1.92" or "Version 1.1.54".
QString bgui_version_text(BuilderKind kind);

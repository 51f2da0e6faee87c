// The About box.
#include "bgui_about.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "bld_messages.h"

namespace {

// Shows title, version and description of the builder that opened the box, and can start a
// system-information program. The kind picks one of two constant version records, from which both
// the version line and the description are taken. The button handler reads the program from the
// settings and falls back to a message when nothing can be started.
struct BuilderVersion {
  int major, minor, revision;
  const char *description;
};

constexpr BuilderVersion kDovelVersion = {1, 1, 92, "Creates build scripts for k470 dovels."};
constexpr BuilderVersion kPeriodicVersion = {1, 1, 54, "Creates periodic task code file for k470"};

const BuilderVersion &version_of(BuilderKind kind) {
  return kind == BuilderKind::Dovel ? kDovelVersion : kPeriodicVersion;
}

}  // namespace

// Each arg call fills the lowest numbered place still open, so the calls must stay in this order.
QString bgui_version_text(BuilderKind kind) {
  const BuilderVersion &v = version_of(kind);
  return QString("Version %1.%2.%3").arg(v.major).arg(v.minor).arg(v.revision);
}

// The services are held by reference and must outlive the dialog.
frmAbout::frmAbout(QWidget *parent, BuilderKind kind, const GuiServices &services)
    : QDialog(parent), kind_(kind), services_(services) {
  setObjectName("frmAbout");
  setWindowTitle(bld_program_title(kind));
  auto *picIcon = new QLabel(this);
  picIcon->setObjectName("picIcon");
  picIcon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  // Makes a label owned by the dialog, with an object name by which it can be found.
  auto label = [this](const char *name, const QString &text) {
    auto *l = new QLabel(text, this);
    l->setObjectName(name);
    return l;
  };
  QLabel *lblTitle = label("lblTitle", bld_program_title(kind));
  QFont big = lblTitle->font();
  big.setBold(true);
  lblTitle->setFont(big);
  QLabel *lblVersion = label("lblVersion", bgui_version_text(kind));
  QLabel *lblDescription = label("lblDescription", version_of(kind).description);
  auto *cmdOK = new QPushButton("OK", this);
  cmdOK->setObjectName("cmdOK");
  cmdOK->setDefault(true);
  auto *cmdSysInfo = new QPushButton("&System Info...", this);
  cmdSysInfo->setObjectName("cmdSysInfo");
  // Buttons in a dialog are auto-default, so this one would take over the Enter key when focused;
  // switching that off leaves Enter to OK.
  cmdSysInfo->setAutoDefault(false);
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(cmdSysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(); });

  auto *grid = new QGridLayout(this);
  grid->addWidget(picIcon, 0, 0, 3, 1, Qt::AlignTop);
  grid->addWidget(lblTitle, 0, 1, 1, 2);
  grid->addWidget(lblVersion, 1, 1, 1, 2);
  grid->addWidget(lblDescription, 2, 1, 1, 2);
  grid->addWidget(cmdOK, 3, 2);
  grid->addWidget(cmdSysInfo, 4, 2);
}

void frmAbout::StartSysInfo() {
  // The system-information program is the one named in the per-user settings;
  // without one, or when it cannot be started, the user is told so.
  const QString title = bld_program_title(kind_);
  const QString program = services_.read_setting(title, kSettingSystemInformation).trimmed();
  std::string error;
  // The whole setting becomes a single argv element, spaces included. The reason in error is not
  // shown to the user.
  if (!program.isEmpty() && services_.start({program.toStdString()}, std::string(), error)) return;
  services_.message(this, MessageIcon::None, title, kMsgNoSysInfo);
}

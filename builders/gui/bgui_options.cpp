// The Options dialog.
#include "bgui_options.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "bld_messages.h"
#include "bld_settings.h"
#include "bld_text.h"

// Lets the user edit four settings as text and leaves it to the main window to take them over. The
// boxes start empty, so refill() has to run before the dialog is shown; it loads them from
// window_.settings and clears both flags. OK and Apply write the boxes to disk through apply() and
// raise CheckUpdateOptions, which tells the owner to read bin(), assembler(), states() and
// version(). The dialog keeps references to the window model and the services, so both must
// outlive it.
frmOptions::frmOptions(QWidget *parent, BuilderWindow &window, const GuiServices &services)
    : QDialog(parent), window_(window), services_(services) {
  setWindowTitle("Options");
  setObjectName("frmOptions");
  auto *frame = new QGroupBox("Settings", this);
  auto *form = new QFormLayout(frame);
  auto box = [&](const char *name, const char *label, int max_length) {
    auto *edit = new QLineEdit(frame);
    edit->setObjectName(name);
    // A limit of 0 leaves Qt's own maximum length in place, so the two paths are not cut short.
    if (max_length) edit->setMaxLength(max_length);
    form->addRow(label, edit);
    return edit;
  };
  TextDirectory = box("TextDirectory", "SDK Path", 0);
  TextAssembler = box("TextAssembler", "Assembler Path", 0);
  TextNumberOfStates = box("TextNumberOfStates", "Number of States", 2);
  TextFirmwareVersion = box("TextFirmwareVersion", "Firmware Version", 6);

  auto *ok = new QPushButton("OK", this);
  ok->setObjectName("cmdOK");
  // Push buttons in a QDialog are auto-default unless told otherwise; without this, Enter in a
  // text box would press one of them.
  ok->setAutoDefault(false);
  auto *cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cmdCancel");
  cancel->setAutoDefault(false);
  auto *apply_button = new QPushButton("&Apply", this);
  apply_button->setObjectName("cmdApply");
  apply_button->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, [this] {
    apply();
    hide();
  });
  // Cancel only hides: a mark raised by an earlier Apply stays set.
  connect(cancel, &QPushButton::clicked, this, [this] { hide(); });
  connect(apply_button, &QPushButton::clicked, this, [this] { apply(); });

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(apply_button);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addLayout(buttons);
}

void frmOptions::refill() {
  TextDirectory->setText(QString::fromStdString(bld_trim(window_.settings.BIN)));
  TextAssembler->setText(QString::fromStdString(bld_trim(window_.settings.ASSEMBLER)));
  TextNumberOfStates->setText(QString::number(window_.settings.STATES));
  TextFirmwareVersion->setText(QString::fromStdString(bld_trim(window_.settings.VERSION)));
  CheckUpdateOptions = false;
  closed_by_close_box = false;
}

std::string frmOptions::bin() const { return TextDirectory->text().toStdString(); }
std::string frmOptions::assembler() const { return TextAssembler->text().toStdString(); }
std::string frmOptions::states() const { return TextNumberOfStates->text().toStdString(); }
std::string frmOptions::version() const { return TextFirmwareVersion->text().toStdString(); }

void frmOptions::apply() {
  // The mark goes up before the write and stays up if the write fails, so the main window can
  // still take over values that the message reports as unsaved.
  CheckUpdateOptions = true;
  std::string error;
  if (!bld_settings_store(window_.program_dir, bin(), assembler(), states(), version(), error))
    services_.message(this, MessageIcon::Critical, bld_program_title(window_.kind),
                      QString::fromStdString(std::string(kMsgSettingsUnwritable) + error));
}

void frmOptions::closeEvent(QCloseEvent *event) {
  // The close box unloads the dialog: the main window takes nothing over.
  closed_by_close_box = true;
  CheckUpdateOptions = false;
  QDialog::closeEvent(event);
}

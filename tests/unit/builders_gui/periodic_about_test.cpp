// The periodic-task builder's window and the About box of both builders.
#include "gui_fixture.h"

// Besides the title and the task tree, this pins which controls this window has and lacks, then
// the link between a check box and the model.
TEST_F(GuiTest, PeriodicWindow) {
  open(BuilderKind::PeriodicTask);
  EXPECT_EQ(window->windowTitle(), "K470 Periodic Task Builder");
  QTreeWidgetItem *root_item = tree()->topLevelItem(0);
  // A wrong count stops the test here, because child() returns null for an index out of range and
  // the next lines dereference it.
  ASSERT_EQ(root_item->childCount(), 3);
  EXPECT_EQ(root_item->child(0)->text(0), "Minute Task File");
  EXPECT_EQ(root_item->child(1)->text(0), "Hour Task File");
  EXPECT_EQ(root_item->child(2)->text(0), "Day Task File File");
  // findChild returns null when no widget of that type has the name, so the same call proves
  // absence here and presence on the next line.
  EXPECT_EQ(window->findChild<QLineEdit *>("TextBannerLine1"), nullptr);
  EXPECT_NE(window->findChild<QCheckBox *>("CheckDaily"), nullptr);
  EXPECT_EQ(child<QPushButton>("Command1")->text(), "Create Periodic Task");
  EXPECT_EQ(child<QPushButton>("Command3")->text(), "Analyze Periodic Task");
  // The click has to reach the model as 1, and the New command has to clear the widget again, so
  // both directions of the link are covered.
  child<QCheckBox>("CheckHour")->setChecked(true);
  EXPECT_EQ(window->model().CheckHour, 1);
  menu("mnuFileNew");
  EXPECT_FALSE(child<QCheckBox>("CheckHour")->isChecked());
}

TEST_F(GuiTest, AboutBoxTexts) {
  for (BuilderKind kind : {BuilderKind::Dovel, BuilderKind::PeriodicTask}) {
    open(kind);
    QString title, version, description;
    // The handler is set before the menu command opens the box. It copies the texts out while the
    // dialog exists, then closes it with Escape.
    on_modal([&](QWidget *dialog) {
      title = dialog->windowTitle();
      version = dialog->findChild<QLabel *>("lblVersion")->text();
      description = dialog->findChild<QLabel *>("lblDescription")->text();
      QTest::keyClick(dialog, Qt::Key_Escape);
    });
    menu("mnuHelpAbout");
    if (kind == BuilderKind::Dovel) {
      EXPECT_EQ(title, "K470 Dovel Script Builder");
      EXPECT_EQ(version, "Version 1.1.92");
      EXPECT_EQ(description, "Creates build scripts for k470 dovels.");
    } else {
      EXPECT_EQ(title, "K470 Periodic Task Script Builder");
      EXPECT_EQ(version, "Version 1.1.54");
      EXPECT_EQ(description, "Creates periodic task code file for k470");
    }
  }
}

// Three runs of the same steps: no program configured, a program that starts, and one that fails
// to start.
TEST_F(GuiTest, SystemInformation) {
  open();
  auto about_sysinfo = [this] {
    on_modal([](QWidget *dialog) {
      QTest::mouseClick(dialog->findChild<QPushButton *>("cmdSysInfo"), Qt::LeftButton);
      QTest::keyClick(dialog, Qt::Key_Return);
    });
    menu("mnuHelpAbout");
  };
  about_sysinfo();
  EXPECT_EQ(messages,
            std::vector<std::string>{
                "K470 Dovel Script Builder|none|System Information Is Unavailable At This Time"});
  EXPECT_TRUE(starts.empty());
  // Emptied so that the next check sees only what the second run reports.
  messages.clear();
  settings["K470 Dovel Script Builder/SystemInformation"] = "/usr/bin/sysinfo";
  about_sysinfo();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(starts, (std::vector<std::vector<std::string>>{{"/usr/bin/sysinfo"}}));
  // The setting is still in place, so the single message expected here comes from the failed
  // start.
  start_ok = false;
  about_sysinfo();
  EXPECT_EQ(messages.size(), 1u);
}

// Arguments are joined with one space, a bare program name gives an empty string, and the program
// directory keeps its final slash.
TEST(GuiCommandLine, WholeLineAfterTheProgramName) {
  char prog[] = "dovelbuilder", a[] = "my", b[] = "project.scr";
  char *argv[] = {prog, a, b, nullptr};
  EXPECT_EQ(bgui_command_line(3, argv), "my project.scr");
  EXPECT_EQ(bgui_command_line(1, argv), "");
  EXPECT_EQ(bgui_program_dir("/opt/k470/bin/dovelbuilder"), "/opt/k470/bin/");
}

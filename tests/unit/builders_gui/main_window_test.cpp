// The main window: start, folder name, the source tree, File New and Open,
// the commands' buttons and the window position at exit.
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "bld_image.h"
#include "gui_fixture.h"

namespace {

// Counts the item itself as well as everything below it, so a tree with its root, 4 fixed groups
// and 16 states gives 21, the same figure as bld_tree_node_count.
int node_count(QTreeWidgetItem *item) {
  int n = 1;
  for (int i = 0; i < item->childCount(); ++i) n += node_count(item->child(i));
  return n;
}

// Sends the events a real drag would cause, to the viewport, because that is the widget which
// receives them in a scrolling view. The events only point to the mime data, so it must outlive
// both calls and is deleted here. The position is the same for each drop; the tests choose the
// target group by selecting an item first.
void drop(SourceTreeWidget *tree, const QStringList &paths) {
  auto *mime = new QMimeData;
  QList<QUrl> urls;
  for (const QString &p : paths) urls << QUrl::fromLocalFile(p);
  mime->setUrls(urls);
  // A drop reaches the widget that accepted the drag's entry.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &enter);
  QDropEvent event(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &event);
  delete mime;
}

}  // namespace

TEST_F(GuiTest, StartWithoutSettingsFile) {
  open();
  EXPECT_EQ(window->windowTitle(), "K470 Dovel Builder");
  EXPECT_EQ(node_count(tree()->topLevelItem(0)), 21);
  EXPECT_EQ(item(6)->text(0), "State 0");
  EXPECT_EQ(item(21)->text(0), "State 15");
  EXPECT_EQ(box("TextVersionRequired")->text(), "470018");
  EXPECT_TRUE(box("TextVersionRequired")->isReadOnly());
  EXPECT_EQ(status(), "Ready");
  // The clock service of the fixture returns a fixed time, so the label can be compared exactly;
  // the locale decides its format.
  EXPECT_EQ(child<QLabel>("StatusTime")->text(),
            QLocale().toString(QTime(9, 30, 5), QLocale::ShortFormat));
  // These boxes hold derived directories and stay disabled until there is a folder name to derive
  // them from.
  for (const char *name : {"TextHeaderDirectory", "TextSourceDirectory", "TextBuildDirectory",
                           "TextIncludeDirectory", "TextAssemblerDirectory"})
    EXPECT_FALSE(box(name)->isEnabled()) << name;
  for (const char *name : {"TextFolderName", "TextApplicationName", "TextDescription",
                           "TextBannerLine1", "TextPCInterface"})
    EXPECT_TRUE(box(name)->isEnabled()) << name;
  EXPECT_EQ(box("TextBannerLine1")->maxLength(), 29);
  // Nothing is selected yet, so there is no group that could take a file.
  EXPECT_FALSE(child<QPushButton>("CommandAddFile")->isEnabled());
  EXPECT_EQ(read(root + "/bin/builder.ini"),
            "BIN=" + root + "\r\nASSEMBLER=" + root + "\r\nSTATES=15\r\nVERSION=470018\r\n");
}

TEST_F(GuiTest, TypedFolderNameDerivesDirectories) {
  open();
  // The name is handled after each key: the leading blank is trimmed away at once, "a" to "alarm"
  // derive the directories again and again, and the last blank is trimmed too.
  QTest::keyClicks(box("TextFolderName"), " alarm ");
  EXPECT_EQ(box("TextFolderName")->text(), "alarm");
  EXPECT_EQ(box("TextHeaderDirectory")->text().toStdString(), root + "/app/alarm/h");
  EXPECT_EQ(box("TextSourceDirectory")->text().toStdString(), root + "/app/alarm/src");
  EXPECT_EQ(box("TextBuildDirectory")->text().toStdString(), root + "/app/alarm/build");
  EXPECT_EQ(box("TextIncludeDirectory")->text().toStdString(), root + "/include");
  EXPECT_EQ(box("TextAssemblerDirectory")->text().toStdString(), root);
  EXPECT_TRUE(box("TextBuildDirectory")->isEnabled());
  // Emptying the name keeps what was derived.
  box("TextFolderName")->selectAll();
  QTest::keyClick(box("TextFolderName"), Qt::Key_Delete);
  EXPECT_EQ(box("TextBuildDirectory")->text().toStdString(), root + "/app/alarm/build");
  // A typed directory is what the commands use.
  box("TextBuildDirectory")->clear();
  QTest::keyClicks(box("TextBuildDirectory"), "/elsewhere");
  // The model has to follow the box at each edit, since the commands read the model and not the
  // widgets.
  EXPECT_EQ(window->model().TextBuildDirectory, "/elsewhere");
}

TEST_F(GuiTest, DroppedFilesGoToTheSelectedGroup) {
  open();
  click(item(1));
  // Index 1 is the root, which cannot hold files, so the drop ends in a message and the tree keeps
  // its 21 nodes.
  drop(tree(), {"/p/a.asm"});
  EXPECT_EQ(messages, std::vector<std::string>{
                          "K470 Dovel Script Builder|none|Adding files not allowed in root."});
  EXPECT_EQ(node_count(tree()->topLevelItem(0)), 21);

  click(item(5));
  EXPECT_TRUE(child<QPushButton>("CommandAddFile")->isEnabled());
  drop(tree(), {"/p/c1.asm", "/p/c2.asm", "/p/c3.asm"});
  ASSERT_EQ(item(5)->childCount(), 3);
  EXPECT_EQ(item(5, 0)->text(0), "/p/c1.asm");
  EXPECT_EQ(item(5, 2)->text(0), "/p/c3.asm");
  EXPECT_EQ(item(5)->checkState(0), Qt::Checked);
  EXPECT_TRUE(item(5, 1)->font(0).bold());
  // Dropped on a file node, files join that node's group.
  click(item(5, 0));
  drop(tree(), {"/p/c4.asm"});
  // Group index 5 is position 3 in the model's list, as the first group has index 2. The file must
  // be appended to the group and must not become a child of the selected file node.
  EXPECT_EQ(window->model().tree.groups[3].files.back(), "/p/c4.asm");
  EXPECT_EQ(item(5, 0)->childCount(), 0);
}

TEST_F(GuiTest, AddAndRemoveFile) {
  open();
  click(item(3));
  // The fake dialog hands these out in order; the empty one stands for a cancelled dialog.
  dialog_answers = {"/p/h/one.h", "", "/p/h/two.h"};
  press("CommandAddFile");
  press("CommandAddFile");  // cancelled
  press("CommandAddFile");
  ASSERT_EQ(item(3)->childCount(), 2);
  EXPECT_EQ(item(3, 1)->text(0), "/p/h/two.h");
  // Adding must not select the new file: the button does nothing on a file node, so the next press
  // would have no effect.
  EXPECT_EQ(tree()->currentItem(), item(3));  // the selection stays on the group
  click(item(3));
  press("CommandRemoveFile");  // a group: nothing happens
  EXPECT_EQ(item(3)->childCount(), 2);
  click(item(3, 0));
  dialog_answers = {"/p/never.asm"};
  press("CommandAddFile");  // a file node: nothing happens
  // The answer was not used up, which shows that the file dialog was not even opened.
  EXPECT_EQ(dialog_answers.size(), 1u);
  press("CommandRemoveFile");
  // Removing the first file moves the second to position 0, so the same item is selected again for
  // the last removal.
  click(item(3, 0));
  press("CommandRemoveFile");
  EXPECT_EQ(item(3)->childCount(), 0);
  EXPECT_EQ(item(3)->checkState(0), Qt::Unchecked);
}

TEST_F(GuiTest, OptionsApplyCloseBoxAndOk) {
  open();
  // The step for the dialog is queued before the menu opens it, because the menu call does not
  // return until the dialog is closed. Each such function must therefore end by closing the
  // dialog.
  on_modal([](QWidget *dialog) {
    auto *states = dialog->findChild<QLineEdit *>("TextNumberOfStates");
    EXPECT_EQ(states->text(), "15");
    states->setText("9");
    QTest::mouseClick(dialog->findChild<QPushButton *>("cmdApply"), Qt::LeftButton);
    dialog->close();
  });
  menu("mnuToolsOptions");
  std::string ini = read(root + "/bin/builder.ini");
  EXPECT_NE(ini.find("\r\nSTATES=9\r\n"), std::string::npos);
  menu("mnuFileNew");
  // Apply wrote STATES=9 to builder.ini, but leaving through the close box keeps the 15 in memory,
  // and File New builds the tree from memory.
  EXPECT_EQ(item(21)->text(0), "State 15");  // nothing taken over

  on_modal([](QWidget *dialog) {
    auto *states = dialog->findChild<QLineEdit *>("TextNumberOfStates");
    EXPECT_EQ(states->text(), "15");  // refilled from the values in memory
    states->setText("9");
    QTest::mouseClick(dialog->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
  });
  menu("mnuToolsOptions");
  menu("mnuFileNew");
  // OK takes the 9 over: four fixed groups and states 0 to 9 make 14 children of the root. File
  // New is needed to see it, as the options do not rebuild the tree.
  EXPECT_EQ(tree()->topLevelItem(0)->childCount(), 14);
  EXPECT_EQ(item(15)->text(0), "State 9");

  on_modal([](QWidget *dialog) {
    dialog->findChild<QLineEdit *>("TextFirmwareVersion")->setText("470020");
    // Cancel after Apply differs from the close box used above: the applied values do reach the
    // settings in memory.
    QTest::mouseClick(dialog->findChild<QPushButton *>("cmdApply"), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QPushButton *>("cmdCancel"), Qt::LeftButton);
  });
  menu("mnuToolsOptions");
  EXPECT_EQ(window->model().settings.VERSION, "470020");  // Apply then Cancel takes the values over
}

TEST_F(GuiTest, RunBuildScriptsThroughTheLauncher) {
  open();
  QTest::keyClicks(box("TextFolderName"), "alarm");
  // The build directory has no build.bat yet, so the command reports it and starts nothing; starts
  // holds a single entry after the second press.
  press("CommandBuildDovel");
  EXPECT_EQ(messages, std::vector<std::string>{"K470 Dovel Script Builder|critical|Build scripts "
                                               "not available.  Create Build Scripts."});
  const std::string build = root + "/app/alarm/build";
  fs::create_directories(build);
  std::ofstream(build + "/build.bat") << "@ECHO OFF\r\n";
  messages.clear();
  // Set after the window was opened, so the terminal setting must be read when the command runs
  // and not at startup.
  settings["K470 Dovel Script Builder/Terminal"] = "xterm";
  press("CommandBuildDovel");
  // The terminal runs the kcmd launcher from the program directory, and the script path is joined
  // to /C as one argument.
  EXPECT_EQ(starts, (std::vector<std::vector<std::string>>{
                        {"xterm", "-e", root + "/bin/kcmd", "/C" + build + "/build.bat"}}));
  EXPECT_EQ(status(), "Executing the build scripts");
  EXPECT_EQ(messages, std::vector<std::string>{
                          "K470 Dovel Script Builder|exclamation|Assembling the application.  "
                          "Wait until the build window closes before selecting OK."});
}

TEST_F(GuiTest, AnalyzeShowsTheOverlayCheck) {
  open();
  QTest::keyClicks(box("TextFolderName"), "MyApp");
  const std::string build = root + "/app/MyApp/build";
  fs::create_directories(build);
  // The two sizes lie on either side of the limit. With the state of 500 bytes, 400 gives a usage
  // of 900, which passes, and 401 gives 901, which shows the error label. The 3-byte record heads
  // are not counted.
  for (size_t common : {400, 401}) {
    std::vector<uint8_t> image;
    bld_pack_code_image(BuilderKind::Dovel, 0,
                        {std::vector<uint8_t>(common), std::vector<uint8_t>(500)}, image);
    std::ofstream(build + "/myapp_code_018.bin", std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), long(image.size()));
    QString overlay, file;
    bool error_shown = true;
    int rows = 0;
    // The values are copied out while the dialog exists and checked after it has closed. Capturing
    // the locals by reference works because press returns only after this function has clicked OK.
    on_modal([&](QWidget *dialog) {
      overlay = dialog->findChild<QLabel *>("LabelMaxOverlayUsage")->text();
      file = dialog->findChild<QLabel *>("LabelFileName")->text();
      error_shown = dialog->findChild<QLabel *>("LabelError")->isVisible();
      rows = dialog->findChild<QTreeWidget *>("ListView1")->topLevelItemCount();
      QTest::mouseClick(dialog->findChild<QPushButton *>("OKButton"), Qt::LeftButton);
    });
    press("Command3");
    // The leading blank comes from the signed number text, where it takes the place of a minus
    // sign.
    EXPECT_EQ(overlay, common == 400 ? " 900" : " 901");
    EXPECT_EQ(error_shown, common != 400);
    // The label keeps the capitals of the folder name, while the file written above has a
    // lower-case name.
    EXPECT_EQ(file, "MyApp_code_018.bin");
    // One row for each record in the image, here the common part and one state.
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(status(), "Ready");
  }
}

TEST_F(GuiTest, OpenScriptFillsTheWindow) {
  const std::string build = root + "/app/MyApp/build";
  fs::create_directories(build);
  std::ofstream(build + "/MyApp.scr")
      << "App\r\nMyApp\r\nDesc\r\nB1\r\nB2\r\n470018\r\n1\r\n0\r\npc\r\nh\r\ns\r\n"
      << build << "\r\ni\r\na\r\n20\r\n1\r\np.asm\r\n0\r\n0\r\n0\r\n2\r\ns0.asm\r\ns0b.asm\r\n";
  // The script announces 20 groups, and the lines above fill the four fixed ones and State 0.
  // These 15 zeros stand for states 1 to 15; without them the script would end early and be
  // refused.
  for (int empty_state = 1; empty_state <= 15; ++empty_state)
    std::ofstream(build + "/MyApp.scr", std::ios::app) << "0\r\n";
  open();
  // Selecting a group enables the add button, so the check below can show that opening a script
  // drops the selection.
  click(item(3));
  window->open_script(QString::fromStdString(build + "/MyApp.scr"));
  // The message is evaluated only when the check fails, so messages[0] is not read from an empty
  // list.
  EXPECT_TRUE(messages.empty()) << messages[0];
  EXPECT_FALSE(child<QPushButton>("CommandAddFile")->isEnabled());
  EXPECT_EQ(box("TextDescription")->text(), "Desc");
  EXPECT_TRUE(child<QCheckBox>("CheckPasswordSupport")->isChecked());
  EXPECT_EQ(item(6)->childCount(), 2);
  EXPECT_TRUE(box("TextBuildDirectory")->isEnabled());
  // File Open through the dialog: a cancelled dialog changes nothing.
  menu("mnuFileOpen");
  EXPECT_EQ(item(6)->childCount(), 2);
  // File New empties the boxes and the tree.
  menu("mnuFileNew");
  EXPECT_EQ(box("TextFolderName")->text(), "");
  EXPECT_EQ(box("TextBuildDirectory")->text(), "");
  EXPECT_FALSE(child<QCheckBox>("CheckPasswordSupport")->isChecked());
  EXPECT_EQ(item(6)->childCount(), 0);
}

TEST_F(GuiTest, WindowPositionStoredAtExitUnlessMinimized) {
  open();
  window->close();
  const QString title = "K470 Dovel Script Builder/";
  EXPECT_FALSE(settings[title + "MainWidth"].isEmpty());
  EXPECT_GT(settings[title + "MainWidth"].toInt(), 0);
  // Removes what the first close stored; otherwise the last check would find the old width.
  settings.clear();
  open();
  window->showMinimized();
  // The state is also set directly, so that the close finds a minimized window even if the
  // platform has not carried out the request before.
  window->setWindowState(Qt::WindowMinimized);
  window->close();
  EXPECT_TRUE(settings[title + "MainWidth"].isEmpty());
}

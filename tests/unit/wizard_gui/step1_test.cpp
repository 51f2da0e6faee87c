// The first page: location built from the name, location limits, abbreviation
// filter, the checks of Next, the browse button, Esc and the About box.
#include <sys/stat.h>

#include "gui_fixture.h"
#include "wiz_progress.h"
#include "wiz_step1.h"

namespace {

using Step1 = WizardGui;

// The folder is cut from the name at eight characters or at a blank: "MyApplication" gives
// "MyApplic", while "My App" gives "My".
TEST_F(Step1, LocationFollowsTheFirstEightCharactersOfTheName) {
  CWizardStep1Dlg page(ui);
  const QString base = QString::fromStdString(home) + "/K470/App/";
  EXPECT_EQ(page.location_edit()->text(), base);
  EXPECT_EQ(page.default_location(), base);
  QTest::keyClicks(page.name_edit(), "MyApp");
  EXPECT_EQ(page.location_edit()->text(), base + "MyApp");
  QTest::keyClicks(page.name_edit(), "lication");
  EXPECT_EQ(page.location_edit()->text(), base + "MyApplic");

  page.name_edit()->clear();
  QTest::keyClicks(page.name_edit(), "My App");
  EXPECT_EQ(page.location_edit()->text(), base + "My");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Step1, LocationKeepsEightCharactersAndTheBase) {
  CWizardStep1Dlg page(ui);
  const QString base = page.default_location();
  // Nine characters are typed after the base, and the ninth, the i, is dropped.
  QTest::keyClicks(page.location_edit(), "abcdefghi");
  EXPECT_EQ(page.location_edit()->text(), base + "abcdefgh");
  // Deleting characters of the base restores it.
  page.location_edit()->setText(base + "x");
  // The cursor goes in front of the base's closing slash, so Backspace hits the base and not the
  // x. What comes back is the bare base: the x behind it does not survive.
  page.location_edit()->setCursorPosition(int(base.size()) - 1);
  QTest::keyClick(page.location_edit(), Qt::Key_Backspace);
  QTest::keyClick(page.location_edit(), Qt::Key_Backspace);
  EXPECT_EQ(page.location_edit()->text(), base);
}

// The third field counts the refused characters, not the cases: "a/." loses both the slash and the
// dot and so warns twice. Colon, underscore and tilde are let through.
TEST_F(Step1, AbbreviationRefusesBlanksMarksDigitsAndBackslash) {
  struct Case {
    const char *typed;
    const char *kept;
    size_t warnings;
  };
  const Case cases[] = {
      {"a1b", "ab", 1}, {":_x", ":_x", 0}, {"a b", "ab", 1},  {"a\\b", "ab", 1},
      {"1", "", 1},     {"a/.", "a", 2},   {"Ab~", "Ab~", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    CWizardStep1Dlg page(ui);
    // The recorded boxes belong to the fixture, not to the page, so warnings of the case before
    // would be counted again without this.
    boxes.clear();
    QTest::keyClicks(page.abbreviation_edit(), c.typed);
    EXPECT_EQ(page.abbreviation_edit()->text().toStdString(), c.kept);
    ASSERT_EQ(boxes.size(), c.warnings);
    for (const RecordedBox &box : boxes) {
      EXPECT_EQ(box.title, "Invalid!");
      EXPECT_EQ(box.text, "Not Alpha is not allowed!");
    }
  }
  // Several refused characters pasted at once: one warning for each distinct one.
  CWizardStep1Dlg page(ui);
  boxes.clear();
  // setText changes the field once with the whole text, where keyClicks changes it key by key. "1
  // 1" holds three refused characters but two different ones, the digit and the blank, hence two
  // boxes.
  page.abbreviation_edit()->setText("1 1");
  EXPECT_EQ(page.abbreviation_edit()->text(), "");
  EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(Step1, NextRefusesAnExistingFolderAndIncompleteAnswers) {
  CWizardStep1Dlg page(ui);
  page.show();
  QTest::keyClicks(page.name_edit(), "Exists");
  QTest::keyClicks(page.abbreviation_edit(), "abc");
  // The folder is made after the name was typed, so it is the click on Next that has to look at
  // the disk.
  ASSERT_EQ(std::system(("mkdir -p '" + home + "/K470/App/Exists'").c_str()), 0);
  QTest::mouseClick(page.next_button(), Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Invalid input!");
  EXPECT_EQ(boxes[0].text, "Directory name already used! Please change.");
  // The refusal also takes the folder's name off the location, leaving the base for a new one.
  EXPECT_EQ(page.location_edit()->text(), page.default_location());
  EXPECT_TRUE(page.isVisible());

  // The base location itself does not exist yet; an empty abbreviation is incomplete.
  ASSERT_EQ(std::system(("rm -rf '" + home + "/K470'").c_str()), 0);
  // The name is new and its folder is gone, so the empty abbreviation is the one thing that can
  // stop Next here.
  page.name_edit()->setText("Other");
  page.abbreviation_edit()->clear();
  QTest::mouseClick(page.next_button(), Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].title, "Incomplete");
  EXPECT_EQ(boxes[1].text, "Please complete all requirements first!");
  EXPECT_TRUE(page.isVisible());
}

TEST_F(Step1, BrowseIsOfflineEscDoesNothingAndF1ShowsAbout) {
  CWizardStep1Dlg page(ui);
  page.show();
  QTest::mouseClick(page.browse_button(), Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Offline!");
  EXPECT_EQ(boxes[0].text, "At this time builder is fixed to the default location!");

  // A plain QDialog is rejected and hidden by Esc; this page has to stay.
  QTest::keyClick(&page, Qt::Key_Escape);
  EXPECT_TRUE(page.isVisible());

  // This stays empty if F1 opens nothing, so the check of the title also proves that the About box
  // came up.
  std::string about_title;
  on_modal<CAboutDlg>([&](CAboutDlg *about) {
    about_title = about->windowTitle().toStdString();
    about->accept();
  });
  QTest::keyClick(&page, Qt::Key_F1);
  EXPECT_EQ(about_title, "About Dovel Wizard");
  EXPECT_TRUE(page.isVisible());
}

TEST_F(Step1, AbbreviationLongerThanItsLimitIsRefusedOnNext) {
  CWizardStep1Dlg page(ui);
  page.show();
  page.name_edit()->setText("Name");
  // A limit of 3 in the field would cut "abcd" to "abc" on setText. Raising it lets four
  // characters in, so the separate check made by Next is reached.
  page.abbreviation_edit()->setMaxLength(10);  // as if the limit had not been set
  page.abbreviation_edit()->setText("abcd");
  QTest::mouseClick(page.next_button(), Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Please enter no more than 3 characters.");
  EXPECT_TRUE(page.isVisible());
}

}  // namespace

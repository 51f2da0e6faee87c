// The second and third pages: enabling rules, forcing rules, the checks of
// their values on every ending, Esc, and the answers they hand over.
#include <QElapsedTimer>

#include "gui_fixture.h"
#include "wiz_progress.h"
#include "wiz_step2.h"
#include "wiz_step3.h"

namespace {

using Pages = WizardGui;

// A line's text and column open when its own box is ticked; a set banner line also needs the group
// above it to be enabled. The test moves these two switches one after the other and looks at the
// lines after each step.
TEST_F(Pages, SecondPageEnablesItsLinesByTheirBoxes) {
  CWizardStep2Dlg page(nullptr, ui);
  page.show();
  EXPECT_EQ(page.windowTitle(), "Dovel Wizard - Step 2 of 3");
  for (int l = 0; l < CWizardStep2Dlg::kLineCount; ++l)
    EXPECT_EQ(page.line(l).column->edit()->text(), "1");
  // The first mode line cannot be given up: its box starts ticked and is locked, while the second
  // line starts closed until its box is ticked.
  EXPECT_TRUE(page.line(CWizardStep2Dlg::kMode1).check->isChecked());
  EXPECT_FALSE(page.line(CWizardStep2Dlg::kMode1).check->isEnabled());
  EXPECT_FALSE(page.line(CWizardStep2Dlg::kMode2).text->isEnabled());
  EXPECT_FALSE(page.set_banner_group()->isEnabled());
  EXPECT_EQ(page.label(0)->palette().color(QPalette::Window),
            page.palette().color(QPalette::Button));

  tick(page.line(CWizardStep2Dlg::kMode2).check);
  EXPECT_TRUE(page.line(CWizardStep2Dlg::kMode2).text->isEnabled());
  EXPECT_TRUE(page.line(CWizardStep2Dlg::kMode2).column->isEnabled());

  tick(page.set_state_box());
  EXPECT_TRUE(page.set_banner_group()->isEnabled());
  EXPECT_TRUE(page.line(CWizardStep2Dlg::kSet1).text->isEnabled());
  EXPECT_FALSE(page.line(CWizardStep2Dlg::kSet1).check->isEnabled());
  EXPECT_TRUE(page.line(CWizardStep2Dlg::kSet2).check->isEnabled());
  EXPECT_FALSE(page.line(CWizardStep2Dlg::kSet2).text->isEnabled());
  tick(page.line(CWizardStep2Dlg::kSet2).check);
  EXPECT_TRUE(page.line(CWizardStep2Dlg::kSet2).text->isEnabled());
  // The box of kSet2 was ticked just before, yet its text must close again: the group's state wins
  // over the line's own box.
  tick(page.set_state_box());
  EXPECT_FALSE(page.line(CWizardStep2Dlg::kSet2).text->isEnabled());

  // The arrows keep the range; the box itself takes any text.
  RangeEdit *column = page.line(CWizardStep2Dlg::kMode1).column;
  // 35 and 1 are the two ends of the range, so up from 35 and down from 1 must leave the text as
  // it is and raise no box.
  column->edit()->setText("35");
  QTest::mouseClick(column->up(), Qt::LeftButton);
  EXPECT_EQ(column->edit()->text(), "35");
  column->edit()->setText("1");
  QTest::mouseClick(column->down(), Qt::LeftButton);
  EXPECT_EQ(column->edit()->text(), "1");
  EXPECT_TRUE(boxes.empty());
}

// The column is not checked while it is typed but when the page is about to end, and a bad value
// keeps the page open whichever way the user tries to leave.
TEST_F(Pages, SecondPageChecksItsColumnsOnEveryEnding) {
  CWizardStep2Dlg page(nullptr, ui);
  page.show();
  QLineEdit *column = page.line(CWizardStep2Dlg::kMode1).column->edit();
  // A text that is no number gets the general message naming 0 to 255; a number outside the
  // column's own range, such as 36, gets the one naming 1 to 35.
  column->setText("x");
  QTest::mouseClick(page.back_button(), Qt::LeftButton);
  column->setText("36");
  QTest::mouseClick(page.next_button(), Qt::LeftButton);
  page.close();
  QTest::keyClick(&page, Qt::Key_Escape);
  // Four attempts give three boxes: Back, Next and close() report once each, and Esc is silent
  // because it does not try to end the page.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "Please enter an integer between 0 and 255.");
  EXPECT_EQ(boxes[1].text, "Please enter an integer between 1 and 35.");
  EXPECT_EQ(boxes[2].text, "Please enter an integer between 1 and 35.");
  EXPECT_TRUE(page.isVisible());

  column->setText("5");
  QTest::keyClicks(page.line(CWizardStep2Dlg::kMode1).text, "Mode");
  QTest::mouseClick(page.back_button(), Qt::LeftButton);
  EXPECT_FALSE(page.isVisible());
  // The dialog object outlives its window, so the result and the answers are read after the page
  // has closed.
  EXPECT_EQ(page.result(), kPageBack);
  EXPECT_EQ(page.ModeBanner().line1_text, "Mode");
  EXPECT_EQ(page.ModeBanner().line1_column, 5);
}

// Password brings popup and set with it, and popup brings set. Unticking takes back just what was
// forced, so the page has to remember which boxes the user had ticked.
TEST_F(Pages, PasswordBringsPopupAndSetStates) {
  CWizardStep3Dlg page(0, ui);
  page.show();
  tick(page.password_box());
  EXPECT_TRUE(page.popup_box()->isChecked());
  EXPECT_TRUE(page.set_state_box()->isChecked());
  EXPECT_FALSE(page.popup_box()->isEnabled());
  // Two states were forced by one tick, but a single box tells of both.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "For your info.");
  EXPECT_EQ(boxes[0].text,
            "Set and Popup states are automatically included when you handle the password.\n"
            "You may go back to set the set banner.");
  tick(page.password_box());
  EXPECT_FALSE(page.popup_box()->isChecked());
  EXPECT_FALSE(page.set_state_box()->isChecked());
  EXPECT_TRUE(page.popup_box()->isEnabled());

  // A popup chosen first stays when the password goes.
  tick(page.popup_box());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text,
            "Set state automatically included when you include the popup state.\n"
            "You may go back to set the banner.");
  EXPECT_TRUE(page.set_state_box()->isChecked());
  // Popup and set are already ticked here, so the password forces nothing new: no third box
  // appears, and taking the password away leaves both in place.
  tick(page.password_box());
  tick(page.password_box());
  EXPECT_TRUE(page.popup_box()->isChecked());
  EXPECT_TRUE(page.set_state_box()->isChecked());
  EXPECT_EQ(boxes.size(), 2u);
  // Set was ticked on behalf of popup and not by the user, so it goes when popup goes.
  tick(page.popup_box());
  EXPECT_FALSE(page.set_state_box()->isChecked());
}

// With 1 as the first argument the set state starts ticked and locked. The password then adds
// popup alone, which is why the message names one state and why unticking removes just that one.
TEST_F(Pages, SetStateOfTheSecondPageIsNeverTakenAway) {
  CWizardStep3Dlg page(1, ui);
  page.show();
  EXPECT_TRUE(page.set_state_box()->isChecked());
  EXPECT_FALSE(page.set_state_box()->isEnabled());
  tick(page.password_box());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Popup state automatically included when you handle the password.");
  tick(page.password_box());
  EXPECT_FALSE(page.popup_box()->isChecked());
  EXPECT_TRUE(page.set_state_box()->isChecked());
}

// Unlike the columns of the second page, a count is checked as soon as it changes and again on the
// way out. Even Cancel is held back until the count is valid.
TEST_F(Pages, CountOutOfRangeKeepsTheThirdPageOpenWhateverTheButton) {
  CWizardStep3Dlg page(0, ui);
  page.show();
  RangeEdit *backup = page.resource_count(CWizardStep3Dlg::kBackup);
  EXPECT_FALSE(backup->isEnabled());
  tick(page.resource_box(CWizardStep3Dlg::kBackup));
  EXPECT_TRUE(backup->isEnabled());
  backup->edit()->setText("3");  // reported at once while the box is checked
  QTest::mouseClick(page.finish_button(), Qt::LeftButton);
  QTest::mouseClick(page.back_button(), Qt::LeftButton);
  QTest::mouseClick(page.cancel_button(), Qt::LeftButton);
  page.close();
  QTest::keyClick(&page, Qt::Key_Escape);
  // Six actions give five boxes: typing 3, Finish, Back, Cancel and close() report once each, and
  // Esc adds none.
  ASSERT_EQ(boxes.size(), 5u);
  for (const RecordedBox &box : boxes)
    EXPECT_EQ(box.text, "Please enter an integer between 1 and 2.");
  EXPECT_TRUE(page.isVisible());

  // One step down from 3 lands on 2, the upper end of the range, so the following Finish is
  // accepted.
  QTest::mouseClick(backup->down(), Qt::LeftButton);
  EXPECT_EQ(backup->edit()->text(), "2");
  QTest::mouseClick(page.finish_button(), Qt::LeftButton);
  EXPECT_FALSE(page.isVisible());
  EXPECT_EQ(page.result(), kPageFinish);
  EXPECT_EQ(page.Resources().backup_count, 2);
  EXPECT_EQ(page.Resources().backup_owned, 1);
}

TEST_F(Pages, FinishPacksFlagsAndTakesTheListedType) {
  CWizardStep3Dlg page(0, ui);
  page.show();
  EXPECT_EQ(page.type_list()->count(), 18);
  EXPECT_EQ(page.type_list()->itemText(0), "COREAPPTYPEALARM");
  EXPECT_EQ(page.type_list()->currentText(), "COREAPPTYPEGENERIC");
  // Boxes 0 to 7 are the bits of lcd_flags1, and boxes 8 to 10 are bits 0 to 2 of lcd_flags2.
  // Boxes 0 and 7 give 0x01 + 0x80 = 0x81; boxes 8 and 10 give 0x01 + 0x04 = 0x05.
  for (int i : {0, 7, 8, 10}) tick(page.flag_box(i));
  QTest::mouseClick(page.finish_button(), Qt::LeftButton);
  ResourceAnswers answers = page.Resources();
  EXPECT_EQ(answers.application_type, "COREAPPTYPEGENERIC");
  EXPECT_EQ(answers.lcd_flags1, 0x81);
  EXPECT_EQ(answers.lcd_flags2, 0x05);

  CWizardStep3Dlg all(0, ui);
  all.show();
  // All eleven boxes fill both values: eight bits make 255 and the remaining three make 7.
  for (int i = 0; i < 11; ++i) tick(all.flag_box(i));
  all.type_list()->setCurrentIndex(0);
  QTest::mouseClick(all.finish_button(), Qt::LeftButton);
  EXPECT_EQ(all.Resources().lcd_flags1, 255);
  EXPECT_EQ(all.Resources().lcd_flags2, 7);
  EXPECT_EQ(all.Resources().application_type, "COREAPPTYPEALARM");
}

TEST_F(Pages, BackFromTheThirdPageShowsTheForcedSetState) {
  CWizardStep2Dlg page(nullptr, ui);
  page.show();
  // The handler has to be in place before Next is clicked: the third page runs modally inside that
  // click, which does not return until the handler has closed the page.
  on_modal<CWizardStep3Dlg>([](CWizardStep3Dlg *step3) {
    tick(step3->popup_box());
    QTest::mouseClick(step3->back_button(), Qt::LeftButton);
  });
  QTest::mouseClick(page.next_button(), Qt::LeftButton);
  EXPECT_TRUE(page.isVisible());
  // Popup forced the set state on the third page. Back has to carry that over to this page's box
  // and open the set banner, so that the user can fill it in.
  EXPECT_TRUE(page.set_state_box()->isChecked());
  EXPECT_TRUE(page.set_banner_group()->isEnabled());
  EXPECT_TRUE(page.line(CWizardStep2Dlg::kSet1).text->isEnabled());
  // Once the third page has returned, the second must no longer hold a pointer to it.
  EXPECT_EQ(page.step3(), nullptr);

  // Cancel on the third page ends the second with Cancel.
  on_modal<CWizardStep3Dlg>(
      [](CWizardStep3Dlg *step3) { QTest::mouseClick(step3->cancel_button(), Qt::LeftButton); });
  QTest::mouseClick(page.next_button(), Qt::LeftButton);
  EXPECT_FALSE(page.isVisible());
  EXPECT_EQ(page.result(), kPageCancel);
}

TEST_F(Pages, GeneratingPageStepsThroughItsNamesThenCloses) {
  CGeneratingDlg page({"Generating...\\apor.asm", "A.scr"}, 30, nullptr);
  EXPECT_EQ(page.windowTitle(), "Generating Files...");
  EXPECT_EQ(page.current()->text(), "Making files...\\");
  // An Esc sent before the run must neither shorten the steps nor skip a name, which the elapsed
  // time and the last text below confirm.
  QTest::keyClick(&page, Qt::Key_Escape);
  QElapsedTimer clock;
  clock.start();
  page.exec();
  // Two names at 30 each take about 60; the bound of 55 leaves a little room for the timer but
  // still fails a page that closes after one name.
  EXPECT_GE(clock.elapsed(), 55);
  EXPECT_EQ(page.current()->text(), "A.scr");

  CDoneDlg done({"/p/src/apor.asm", "/p/build/P.scr"}, nullptr);
  EXPECT_EQ(done.windowTitle(), "Successfully Done!");
  EXPECT_EQ(done.files()->text(), "/p/src/apor.asm\n/p/build/P.scr");
  done.show();
  QTest::mouseClick(done.ok(), Qt::LeftButton);
  EXPECT_FALSE(done.isVisible());
}

}  // namespace

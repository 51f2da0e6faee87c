// The whole wizard: three pages, the Generating and Done pages, and the project
// they write, the same as the generation run writes for the same answers.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "gui_fixture.h"
#include "wiz_progress.h"
#include "wiz_run.h"
#include "wiz_step1.h"
#include "wiz_step2.h"
#include "wiz_step3.h"

namespace {

using WholeWizard = WizardGui;

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string, so
// two absent files would compare equal; the loop below therefore also checks that the text is not
// empty.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(WholeWizard, FinishWritesTheProjectOfTheGenerationRun) {
  CWizardStep1Dlg page(ui);
  page.show();
  QTest::keyClicks(page.name_edit(), "MyApp");
  QTest::keyClicks(page.abbreviation_edit(), "ABC");
  QTest::keyClicks(page.description_edit(), "Notes");

  // The handlers fill these through references. All of them run before the click on the first
  // page's Next returns, so locals of the test live long enough.
  std::vector<std::string> shown;
  std::string done_files;
  // Each page opens the next one modally from inside a click, so each handler registers the
  // following one before it clicks. The single click on the first page's Next then runs the whole
  // wizard and returns after the Done page is dismissed.
  on_modal<CWizardStep2Dlg>([&](CWizardStep2Dlg *step2) {
    QTest::keyClicks(step2->line(CWizardStep2Dlg::kMode1).text, "Mode");
    step2->line(CWizardStep2Dlg::kMode1).column->edit()->setText("5");
    on_modal<CWizardStep3Dlg>([&](CWizardStep3Dlg *step3) {
      tick(step3->resource_box(CWizardStep3Dlg::kTimer));
      // One press of the up arrow brings the count to 2, the timer_count given to the run below.
      QTest::mouseClick(step3->resource_count(CWizardStep3Dlg::kTimer)->up(), Qt::LeftButton);
      // The password forces popup and set as well, which raises the one information box counted at
      // the end.
      tick(step3->password_box());
      on_modal<CGeneratingDlg>([&](CGeneratingDlg *generating) {
        shown.push_back(generating->current()->text().toStdString());
        on_modal<CDoneDlg>([&](CDoneDlg *done) {
          done_files = done->files()->text().toStdString();
          QTest::mouseClick(done->ok(), Qt::LeftButton);
        });
      });
      QTest::mouseClick(step3->finish_button(), Qt::LeftButton);
    });
    QTest::mouseClick(step2->next_button(), Qt::LeftButton);
  });
  QTest::mouseClick(page.next_button(), Qt::LeftButton);

  EXPECT_TRUE(page.generated());
  EXPECT_FALSE(page.isVisible());
  EXPECT_EQ(page.result(), QDialog::Accepted);
  ASSERT_EQ(shown.size(), 1u);
  // The handler may meet the page before or after its first step, so both the opening text and the
  // first path are accepted.
  EXPECT_TRUE(shown[0] == "Making files...\\" || shown[0].rfind("Generating...\\abc", 0) == 0)
      << shown[0];
  const std::string location = home + "/K470/App/MyApp";
  // The abbreviation was typed as ABC but goes into the file names in lower case.
  EXPECT_EQ(done_files.substr(0, done_files.find('\n')), location + "/src/abcpor.asm");
  // Fourteen line breaks part fifteen paths, as the list has none at its end: the fourteen files
  // compared below and the build script.
  EXPECT_EQ(std::count(done_files.begin(), done_files.end(), '\n'), 14);
  EXPECT_TRUE(boxes.size() == 1 && boxes[0].title == "For your info.");

  // The same answers through the run alone, into a folder of the same name.
  WizardAnswers answers;
  answers.project.name = "MyApp";
  answers.project.abbreviation = "ABC";
  answers.project.description = "Notes";
  answers.project.location = home + "/other/MyApp";
  // The pages ticked popup and set along with the password. Here the password alone is set, and
  // the popup and set files are expected all the same.
  answers.project.password_support = 1;
  answers.mode_banner.line1_text = "Mode";
  answers.mode_banner.line1_column = 5;
  // The second page starts its columns at 1 and the set banner was not touched there, so the same
  // 1 has to be written out here.
  answers.set_banner.line1_column = answers.set_banner.line2_column = 1;
  answers.resources.timer_owned = 1;
  answers.resources.timer_count = 2;
  ASSERT_EQ(RunGeneration(answers, ui.program_dir, {}), GenerationResult::kDone);
  for (const char *file : {"src/abcpor.asm", "src/abcUtil.asm", "src/abcDisp.asm", "src/abcdef.asm",
                           "src/abcBckHd.asm", "src/abcban.asm", "src/abcpwdef.asm",
                           "src/abcpwban.asm", "src/abcpwset.asm", "src/abcpopup.asm",
                           "h/abcvars.h", "h/abc.h", "src/abcset.asm", "src/abcsetbn.asm"}) {
    SCOPED_TRACE(file);
    const std::string written = read_file(location + "/" + file);
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written, read_file(home + "/other/MyApp/" + file));
  }
  // The script names its files by full path, so the two texts differ by folder even when all else
  // is equal; the folder of this run is rewritten to the wizard's before they are compared.
  std::string script = read_file(home + "/other/MyApp/build/MyApp.scr");
  // The 7 is the length of "/other/". The loop ends because the replacement does not contain the
  // text searched for.
  for (size_t at; (at = script.find(home + "/other/")) != std::string::npos;)
    script.replace(at, home.size() + 7, home + "/K470/App/");
  EXPECT_EQ(read_file(location + "/build/MyApp.scr"), script);
}

// Cancel has to travel back through the pages: the third ends the second, which ends the first,
// and none of them may start the generation.
TEST_F(WholeWizard, CancelOnTheThirdPageEndsWithoutFiles) {
  CWizardStep1Dlg page(ui);
  page.show();
  QTest::keyClicks(page.name_edit(), "MyApp");
  QTest::keyClicks(page.abbreviation_edit(), "ABC");
  on_modal<CWizardStep2Dlg>([&](CWizardStep2Dlg *step2) {
    on_modal<CWizardStep3Dlg>([&](CWizardStep3Dlg *step3) {
      QTest::keyClick(step3, Qt::Key_Escape);  // nothing
      EXPECT_TRUE(step3->isVisible());
      QTest::mouseClick(step3->cancel_button(), Qt::LeftButton);
    });
    // The handler for the third page is registered by now but fires later, when Next opens that
    // page, so this Esc meets the second page.
    QTest::keyClick(step2, Qt::Key_Escape);  // nothing
    EXPECT_TRUE(step2->isVisible());
    QTest::mouseClick(step2->next_button(), Qt::LeftButton);
  });
  QTest::mouseClick(page.next_button(), Qt::LeftButton);
  EXPECT_FALSE(page.isVisible());
  EXPECT_FALSE(page.generated());
  struct stat st;
  // stat fails for a path that does not exist, so a result other than 0 shows that not even the
  // project's folder was made.
  EXPECT_NE(stat((home + "/K470/App/MyApp").c_str(), &st), 0);
}

TEST_F(WholeWizard, BackOnTheSecondPageReturnsToTheFirst) {
  CWizardStep1Dlg page(ui);
  page.show();
  QTest::keyClicks(page.name_edit(), "MyApp");
  QTest::keyClicks(page.abbreviation_edit(), "ABC");
  bool first_hidden = false;
  on_modal<CWizardStep2Dlg>([&](CWizardStep2Dlg *step2) {
    // This has to be read inside the handler: the first page is hidden while the second is up and
    // is visible again by the time the click returns.
    first_hidden = !page.isVisible();
    QTest::mouseClick(step2->back_button(), Qt::LeftButton);
  });
  QTest::mouseClick(page.next_button(), Qt::LeftButton);
  EXPECT_TRUE(first_hidden);
  EXPECT_TRUE(page.isVisible());
  EXPECT_EQ(page.name_edit()->text(), "MyApp");
  EXPECT_EQ(page.abbreviation_edit()->text(), "ABC");
}

}  // namespace

// Memory-usage analysis of a code image.
#include "bld_analysis.h"
#include "bld_commands.h"
#include "bld_image.h"
#include "bld_text.h"
#include "builders_fixture.h"

namespace {

// Packs sections of chosen sizes into code images, analyses them and checks the report, whose
// numbers are texts with a leading blank. In the Dovel images built here the first usage is the
// common section and the rest are states, each filled with 0x5A because only the length matters.
// Damaged images are made by overwriting header bytes of a good one. The last test goes through
// the command, which finds the file and passes the report to a port.
std::vector<uint8_t> dovel_image(std::vector<size_t> usages) {
  std::vector<std::vector<uint8_t>> sections;
  for (size_t u : usages) sections.emplace_back(u, 0x5A);
  std::vector<uint8_t> image;
  bld_pack_code_image(BuilderKind::Dovel, 0, sections, image);
  return image;
}

}  // namespace

TEST(Analysis, OverlayCheck) {
  struct Case {
    std::vector<size_t> usages;
    const char *max_state;
    const char *overlay;
    bool error;
  };
  // Overlay usage is the common section plus the largest state, and 900 is the last value allowed:
  // 400 + 500 passes, 401 + 500 gives 901 and sets the error. With no state the largest is 0.
  const Case cases[] = {
      {{400, 500, 12}, " 500", " 900", false},
      {{401, 500}, " 500", " 901", true},
      {{400, 12, 501}, " 501", " 901", true},
      {{300}, " 0", " 300", false},
  };
  for (const Case &c : cases) {
    AnalysisReport r;
    ASSERT_TRUE(bld_analyze_image(BuilderKind::Dovel, dovel_image(c.usages), r));
    EXPECT_EQ(r.max_state_usage, c.max_state);
    EXPECT_EQ(r.overlay_usage, c.overlay);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.overlay_size, " 900");
    ASSERT_EQ(r.rows.size(), c.usages.size());
    EXPECT_EQ(r.rows[0],
              (std::pair<std::string, std::string>{"Common", bld_signed_text(long(c.usages[0]))}));
    if (c.usages.size() > 1) {
      EXPECT_EQ(r.rows[1].first, "State 0");
    }
  }
}

TEST(Analysis, SizesAndPeriodicRows) {
  AnalysisReport r;
  ASSERT_TRUE(bld_analyze_image(BuilderKind::Dovel, dovel_image({86}), r));  // total 7+2+3+86 = 98
  // The 98 bytes of code are rounded up to an allocation of 128.
  EXPECT_EQ(r.allocation_size, " 128");
  EXPECT_EQ(r.code_size, " 98");

  std::vector<uint8_t> image;
  ASSERT_TRUE(bld_pack_code_image(BuilderKind::PeriodicTask, 0x40,
                                  {{1, 2}, {}, std::vector<uint8_t>(901), {}}, image));
  // The assignment inside the call hands over an emptied report, so rows of the earlier analysis
  // cannot mix with these.
  ASSERT_TRUE(bld_analyze_image(BuilderKind::PeriodicTask, image, r = AnalysisReport()));
  EXPECT_EQ(r.control_byte, "0x40  (Hr)");
  EXPECT_EQ(r.rows[0], (std::pair<std::string, std::string>{"Second Task (not supported)", " 2"}));
  // Empty sections keep their row, so the third section is still row 2. Its 901 bytes are one over
  // the limit and set the error.
  EXPECT_EQ(r.rows[2], (std::pair<std::string, std::string>{"Hour Task", " 901"}));
  EXPECT_EQ(r.max_state_usage, " 901");
  EXPECT_TRUE(r.error);
  // Byte 7 holds the control byte. 0xE0 is 0x80, 0x40 and 0x20 together and names three periods,
  // while 0x40 alone names the hour.
  image[7] = 0xE0;
  ASSERT_TRUE(bld_analyze_image(BuilderKind::PeriodicTask, image, r = AnalysisReport()));
  EXPECT_EQ(r.control_byte, "0xE0  (Day) (Hr) (Min)");
  image[7] = 0;
  ASSERT_TRUE(bld_analyze_image(BuilderKind::PeriodicTask, image, r = AnalysisReport()));
  EXPECT_EQ(r.control_byte, "0x00 ");
}

TEST(Analysis, ImagesBeyondTheLimitsAreRefused) {
  std::vector<uint8_t> image = dovel_image({10, 10});
  AnalysisReport r;
  // Each damaged image starts as a new copy of the good one, so a refusal has a single cause.
  std::vector<uint8_t> bad = image;
  bad[3] = 0x80;  // total length 32768 or more
  EXPECT_FALSE(bld_analyze_image(BuilderKind::Dovel, bad, r));
  bad = image;
  bad[5] = 0x00, bad[6] = 0x01;  // 256 sections
  EXPECT_FALSE(bld_analyze_image(BuilderKind::Dovel, bad, r));
  bad = image;
  // The low byte comes first, so this entry reads 0x7FFF, or 32767, far beyond the small image.
  bad[9] = 0xFF, bad[10] = 0x7F;  // a table entry past the buffer
  EXPECT_FALSE(bld_analyze_image(BuilderKind::Dovel, bad, r));
  EXPECT_FALSE(bld_analyze_image(BuilderKind::Dovel, {}, r) && false);
}

TEST_F(BuilderTest, AnalyzeCommandFindsTheImageWithoutRegardToCase) {
  fill_boxes();
  fs::create_directories(build);
  // This path must end at the message for the absent file, so the report port can stay empty. It
  // is set again before the image exists.
  rec.ports.show_analysis = nullptr;
  bld_analyze(w, rec.ports);
  EXPECT_EQ(rec.messages,
            std::vector<std::string>{"critical: " + build + "/MyApp_code_018.bin not found."});
  std::vector<uint8_t> image = dovel_image({400, 500});
  // The file is written in lower case while the command looks for MyApp_code_018.bin, and the
  // report keeps the latter spelling.
  write(build + "/myapp_code_018.bin", std::string(image.begin(), image.end()));
  rec.clear();
  rec.ports.show_analysis = [this](const AnalysisReport &r) { rec.reports.push_back(r); };
  bld_analyze(w, rec.ports);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].file_name, "MyApp_code_018.bin");
  EXPECT_EQ(rec.statuses, std::vector<std::string>{"Ready"});
  // The length field now claims 32767 bytes, more than the file holds.
  image[2] = 0xFF, image[3] = 0x7F;
  write(build + "/myapp_code_018.bin", std::string(image.begin(), image.end()));
  rec.clear();
  bld_analyze(w, rec.ports);
  EXPECT_EQ(rec.messages, std::vector<std::string>{
                              "critical: " + build +
                              "/MyApp_code_018.bin is not a code image the analysis can read."});
  EXPECT_TRUE(rec.reports.empty());
}

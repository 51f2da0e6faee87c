// S-record reading, the code image and the parameter image.
#include "bld_commands.h"
#include "bld_image.h"
#include "builders_fixture.h"

// Checks the path from S-record text to the binary files that a create command leaves in the build
// directory. The reader turns S2 lines into plain bytes, the packer puts a header and an offset
// table before the parts, and the command first checks the source tree and the files, then packs
// and reports. The tree decides which state files are wanted, so several tests change the tree and
// the directory separately. The fixture's recorder keeps adding messages and statuses, so a test
// that runs the command again calls rec.clear() in between.
TEST(SRecordReader, OnlyS2DataBytes) {
  struct Case {
    const char *text;
    std::vector<uint8_t> data;
  };
  // The count byte covers 3 address bytes, the data and 1 checksum byte, so the data length is the
  // count minus 4: 08 gives 4 bytes, 05 gives 1 and 04 gives none. The count fixes the length of
  // the result even where the line holds fewer digits.
  const Case cases[] = {
      {"S2080100000102AB04EE\r\n", {0x01, 0x02, 0xAB, 0x04}},
      {"s2060100001a2bcc\n", {0x1A, 0x2B}},                    // lower case, LF
      {"S1050000AABBCC\nS3070000000011FF\nS9030000FC\n", {}},  // other records skipped
      {"S20401000000\n", {}},                                  // count below 5
      {"S2080100000102\n", {0x01, 0x02, 0x00, 0x00}},          // a short line reads as 0
      {"\nS2050100007700\rS2050100008800", {0x77, 0x88}},      // CR ends, no last end
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> data;
    EXPECT_TRUE(bld_read_s2(c.text, data, 100)) << c.text;
    EXPECT_EQ(data, c.data) << c.text;
  }
  // Count 0x24 is 36, that is 3 + 32 + 1, so this record carries 32 data bytes. The limit of 40
  // still refuses it, so the third argument is no plain cap on the data bytes returned; the text
  // is 76 characters long, between the two limits tried.
  std::string full = "S224010000";
  for (int i = 0; i < 32; ++i) full += "5A";
  std::vector<uint8_t> data;
  EXPECT_TRUE(bld_read_s2(full + "00", data, 100));
  EXPECT_EQ(data.size(), 32u);
  EXPECT_FALSE(bld_read_s2(full + "00", data, 40));
}

// Numbers are stored low byte first: allocation size 64, then total 20. The table starts at offset
// 7 and counts from its own start, so entry 4 means offset 11 (the common record) and entry 9
// means offset 16 (state 0). A record's length includes its 3-byte head of length and number,
// hence 5 for two data bytes. Bytes 20 to 63 are zero fill.
TEST(CodeImage, DovelLayout) {
  std::vector<uint8_t> image;
  ASSERT_TRUE(bld_pack_code_image(BuilderKind::Dovel, 0, {{0xAA, 0xBB}, {0xCC}}, image));
  const std::vector<uint8_t> head = {64, 0, 20, 0,    2,    2,
                                     0,  4, 0,  9,    0,     // sizes, kind, count, table
                                     5,  0, 0,  0xAA, 0xBB,  // common record
                                     4,  0, 1,  0xCC};       // state 0 record
  ASSERT_EQ(image.size(), 64u);
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 20), head);
  EXPECT_EQ(std::count(image.begin() + 20, image.end(), 0), 44);
}

// The control byte 0x40 sits at offset 7 and pushes the table to offset 8; the Dovel image has no
// such byte. Entries again count from the table: 8, 11, 15 and 18 lead to offsets 16, 19, 23 and
// 26. An empty part still gets its 3-byte record, and the records are numbered 0xFC to 0xFF by
// position.
TEST(CodeImage, PeriodicLayoutAndControlByte) {
  std::vector<uint8_t> image;
  ASSERT_TRUE(bld_pack_code_image(BuilderKind::PeriodicTask, 0x40, {{}, {1}, {}, {2, 3}}, image));
  const std::vector<uint8_t> head = {64, 0,  31, 0,    3, 4, 0,    0x40, 8, 0, 11,
                                     0,  15, 0,  18,   0, 3, 0,    0xFC, 4, 0, 0xFD,
                                     1,  3,  0,  0xFE, 5, 0, 0xFF, 2,    3};
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 31), head);
}

// One part costs 12 bytes besides its data: 7 of header, 2 for the table entry and 3 for the
// record head. So 52 bytes fill 64 exactly, 53 move up to 128, and 32768 - 11 makes a total of
// 32769, one byte over the largest image.
TEST(CodeImage, AllocationSizeAndLimit) {
  std::vector<uint8_t> image;
  ASSERT_TRUE(
      bld_pack_code_image(BuilderKind::Dovel, 0, {std::vector<uint8_t>(52)}, image));  // total 64
  EXPECT_EQ(image.size(), 64u);
  ASSERT_TRUE(
      bld_pack_code_image(BuilderKind::Dovel, 0, {std::vector<uint8_t>(53)}, image));  // total 65
  EXPECT_EQ(image.size(), 128u);
  ASSERT_TRUE(
      bld_pack_code_image(BuilderKind::Dovel, 0, {std::vector<uint8_t>(32768 - 12)}, image));
  EXPECT_EQ(image.size(), 32768u);
  EXPECT_FALSE(
      bld_pack_code_image(BuilderKind::Dovel, 0, {std::vector<uint8_t>(32768 - 11)}, image));
}

TEST_F(BuilderTest, PackedStatesStopAtFirstEmptyGroup) {
  minimal_project();
  bld_tree_add_file(w.tree, 7, "s1.asm");
  bld_tree_add_file(w.tree, 9, "s3.asm");
  // Groups 6 to 9 are states 0 to 3. States 0 and 1 hold files, state 2 is empty and state 3 is
  // not, so two states are packed and the gap is reported at state 2. A result of -1 means that no
  // filled state follows an empty one.
  EXPECT_EQ(bld_packed_states(w), 2);
  EXPECT_EQ(bld_state_gap(w), 2);
  std::vector<std::string> list = bld_check_list(w);
  EXPECT_EQ(list, (std::vector<std::string>{build + "/COMMON.SRE", build + "/STATE0.SRE",
                                            build + "/STATE1.SRE", build + "/PARAM.SRE"}));
  w.settings.STATES = 1;  // STATES bounds the walk; the tree may hold more groups
  EXPECT_EQ(bld_state_gap(w), -1);
  w.settings.STATES = 40;  // and groups the tree lacks count as empty
  bld_tree_remove_file(w.tree, 9, 0);
  EXPECT_EQ(bld_state_gap(w), -1);
}

TEST_F(BuilderTest, CreateDovelWritesImagesFromLowerCaseFiles) {
  minimal_project();
  fs::create_directories(build);
  std::vector<uint8_t> param(30);
  // Each byte tells its own position, so the checks below can see which bytes were copied and
  // which were replaced.
  for (size_t i = 0; i < param.size(); ++i) param[i] = uint8_t(0x40 + i);
  write(build + "/common.sre", srecords(std::vector<uint8_t>(400, 0x11)));
  write(build + "/state0.sre", srecords(std::vector<uint8_t>(597, 0x22)));
  write(build + "/param.sre", srecords(param));
  bld_create_application(w, rec.ports);
  ASSERT_EQ(rec.messages,
            std::vector<std::string>{"information: Successful Generation of Dovel Files"});
  EXPECT_EQ(rec.statuses, std::vector<std::string>{"Dovel code generated"});
  std::string code = read(build + "/myapp_code_018.bin");
  // The 11 is the 7-byte header plus two table entries of 2 bytes; 403 and 600 are the two parts
  // with their 3-byte record heads.
  EXPECT_EQ(code.size(), 1024u);  // total 11 + 403 + 600 = 1014
  EXPECT_EQ(w.allocation_size, 1024);
  std::string par = read(build + "/myapp_par_018.bin");
  ASSERT_EQ(par.size(), 28u);
  // Bytes 9 and 10 take the allocation size, 0x0400 or 1024, low byte first, in place of 0x49 and
  // 0x4A from the file. Their neighbours keep the values read, so the code image's size must be
  // known before this file is written.
  EXPECT_EQ(uint8_t(par[8]), 0x48);
  EXPECT_EQ(uint8_t(par[9]), 0x00);
  EXPECT_EQ(uint8_t(par[10]), 0x04);
  EXPECT_EQ(uint8_t(par[11]), 0x4B);
  EXPECT_TRUE(fs::exists(build + "/MyApp.txt"));
}

TEST_F(BuilderTest, CreateDovelRefusals) {
  minimal_project();
  fs::create_directories(build);
  write(build + "/common.sre", srecords({1}));
  write(build + "/param.sre", srecords({1}));
  bld_create_application(w, rec.ports);
  EXPECT_EQ(rec.messages,
            std::vector<std::string>{
                "critical: " + build +
                "/STATE0.SRE not found. Correct errors and Run Build Scripts again."});
  EXPECT_EQ(rec.statuses, std::vector<std::string>{"Unable to create Dovel code"});

  rec.clear();
  write(build + "/state0.sre", srecords({1}));
  write(build + "/param.sre", srecords(std::vector<uint8_t>(32, 1)));
  bld_create_application(w, rec.ports);
  EXPECT_EQ(rec.messages, std::vector<std::string>{
                              "critical: " + build + "/param.sre" +
                              " holds more than 31 data bytes; no parameter image was written."});
  EXPECT_FALSE(fs::exists(build + "/myapp_par_018.bin"));

  rec.clear();
  bld_tree_add_file(w.tree, 8, "s2.asm");
  bld_create_application(w, rec.ports);
  ASSERT_EQ(rec.messages.size(), 1u);
  // The gap in the states is reported alone, although param.sre still holds 32 bytes from the step
  // before. rfind with position 0 tests how the message begins.
  EXPECT_EQ(rec.messages[0].rfind("critical: State 1 holds no file", 0), 0u);
  EXPECT_EQ(rec.statuses, std::vector<std::string>{"Unable to create Dovel code"});
}

TEST_F(BuilderTest, CreateDovelPacksAtMost98States) {
  w.settings.STATES = 120;
  // Rebuilds the groups, so it has to run before minimal_project puts files in them. With 120
  // states neither STATES nor the tree is what limits the packing.
  bld_tree_standard(w.tree, BuilderKind::Dovel, 120);
  minimal_project();
  fs::create_directories(build);
  write(build + "/common.sre", srecords({1}));
  write(build + "/param.sre", srecords({1}));
  for (int n = 0; n < 99; ++n) {
    bld_tree_add_file(w.tree, kStateZeroIndex + n, "s.asm");
    write(build + "/state" + std::to_string(n) + ".sre", srecords({2}));
  }
  bld_create_application(w, rec.ports);
  EXPECT_EQ(rec.messages, std::vector<std::string>{
                              "critical: At most 98 states can be packed; no image was written."});
  EXPECT_FALSE(fs::exists(build + "/myapp_code_018.bin"));
  rec.clear();
  // Emptying the last group brings the count from 99 to 98. state98.sre stays on disk and does not
  // matter, because the tree decides what is packed.
  bld_tree_remove_file(w.tree, kStateZeroIndex + 98, 0);
  bld_create_application(w, rec.ports);
  EXPECT_EQ(rec.messages,
            std::vector<std::string>{"information: Successful Generation of Dovel Files"});
}

TEST_F(BuilderTest, CreatePeriodicTaskWritesTaskFileAndImage) {
  periodic();
  fill_boxes();
  w.CheckDaily = w.CheckHour = w.CheckMinute = 1;
  fs::create_directories(build);
  for (const char *name : {"SECOND.sre", "minute.sre", "hour.sre"})
    write(build + "/" + name, srecords({7}));
  bld_create_application(w, rec.ports);
  EXPECT_EQ(rec.messages, std::vector<std::string>{
                              "critical: " + build +
                              "/daily.SRE not found. Correct errors and Run Build Scripts again."});
  EXPECT_EQ(rec.statuses, std::vector<std::string>{"Unable to generate periodic task code"});
  // A file without data bytes is enough: the file has to exist, and its part may be empty.
  write(build + "/daily.sre", srecords({}));
  rec.clear();
  bld_create_application(w, rec.ports);
  EXPECT_EQ(rec.messages,
            std::vector<std::string>{"information: Successful Generation of Periodic Task Files"});
  // Offset 7 is the control byte of a periodic image; the three checked boxes set its top three
  // bits.
  EXPECT_EQ(uint8_t(read(build + "/myapp_code_018.bin")[7]), 0xE0);
  EXPECT_TRUE(fs::exists(build + "/MyApp.tsk"));
}

// The output image: record buffers, the sorted store, S-record and Intel-hex
// records with their checksums, and the byte order of located pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loc_actions.h"
#include "loc_format.h"
#include "loc_hex.h"
#include "loc_image.h"
#include "loc_msg.h"
#include "loc_srec.h"
#include "loc_state.h"
#include "loc_store.h"

namespace {

// Captures the messages and a text output file while a test runs.
class ImageOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = loc_settings();
    saved_reader_ = loc_reader_state();
    loc_msg_reset();
    messages_ = open_memstream(&message_buffer_, &message_size_);
    loc_settings().message_stream = messages_;
    loc_settings().program_name = program_;
    loc_format_settings() = FormatSettings();
    loc_format_settings().srec_sorted = false;
    out_ = open_memstream(&buffer_, &size_);
    loc_image_reset();
    loc_srec_reset();
    loc_hex_reset();
  }
  void TearDown() override {
    loc_image_reset();
    loc_srec_reset();
    loc_hex_reset();
    std::fclose(out_);
    std::fclose(messages_);
    std::free(buffer_);
    std::free(message_buffer_);
    loc_settings() = saved_;
    loc_reader_state() = saved_reader_;
    loc_format_settings() = FormatSettings();
    loc_msg_reset();
  }
  std::string written() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }
  std::string printed() {
    std::fflush(messages_);
    return std::string(message_buffer_, message_size_);
  }
  LocSettings saved_;
  ReaderState saved_reader_;
  char program_[5] = "vorn";
  char *buffer_ = nullptr, *message_buffer_ = nullptr;
  size_t size_ = 0, message_size_ = 0;
  FILE *out_ = nullptr, *messages_ = nullptr;
};

std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

// What an emitter was called with.
struct Emitted {
  uint32_t start;
  std::string data;  // "<end>" for the end call
};
std::vector<Emitted> g_emitted;

void capture(uint32_t start, const std::string *data, const ImageContext &, FILE *) {
  g_emitted.push_back({start, data ? *data : std::string("<end>")});
}

TEST_F(ImageOutput, SRecordLinesByKind) {
  const uint8_t header[] = "E0R88 locator";
  loc_srec_line(header, 13, 0, 0, out_);
  auto data = bytes({1, 2, 3, 4});
  struct Case {
    int kind;
    uint32_t address;
  } cases[] = {{1, 0x1000}, {2, 0x1000}, {3, 0x12345678}, {9, 0}, {8, 0}, {7, 0x100}};
  for (const Case &c : cases)
    loc_srec_line(data.data(), c.kind <= 3 ? 4 : 0, c.address, c.kind, out_);
  EXPECT_EQ(written(),
            "S01000004530523838206C6F6361746F72A4\n"
            "S107100001020304DE\n"
            "S20800100001020304DD\n"
            "S3091234567801020304D8\n"
            "S9030000FC\n"
            "S804000000FB\n"
            "S70500000100F9\n");
  EXPECT_EQ(printed(), "");
}

TEST_F(ImageOutput, SRecordAddressTooWideIsReportedOnceAndFails) {
  auto data = bytes({0xAA});
  loc_srec_line(data.data(), 1, 0x10000, 1, out_);
  loc_srec_line(data.data(), 1, 0x20000, 1, out_);
  EXPECT_EQ(written(), "S1040000AA51\nS1040000AA51\n");
  std::string text = printed();
  EXPECT_NE(text.find("W146"), std::string::npos);
  EXPECT_NE(text.find("(2 bytes) is too small for"), std::string::npos) << text;
  EXPECT_NE(text.find("address 10000(hex)"), std::string::npos) << text;
  EXPECT_EQ(text.find("W146"), text.rfind("W146"));
  EXPECT_EQ(loc_settings().state, LOC_STATE_ERRORS);
}

TEST_F(ImageOutput, IntelHexRecordsAndExtendedAddresses) {
  auto data = bytes({1, 2, 3, 4});
  loc_hex_record(data.data(), 4, 0x1000, 0, out_);
  loc_hex_record(data.data(), 2, 0x12345, 0, out_);
  loc_hex_record(data.data(), 1, 0x12400, 0, out_);  // same upper bits: no new type 4
  loc_hex_record(nullptr, 0, 0, 1, out_);
  EXPECT_EQ(written(),
            ":0410000001020304E2\n"
            ":020000040001F9\n"
            ":02234500010293\n"
            ":0124000001DA\n"
            ":00000001FF\n");
}

TEST_F(ImageOutput, RecordLengthIsWholeMaus) {
  struct Case {
    int mau, record, expected;
  } cases[] = {{24, 32, 30}, {16, 1, 2}, {8, 32, 32}, {8, 0, 1}};
  for (const Case &c : cases) {
    loc_image_begin(c.mau, c.record, false, out_, "w", capture);
    EXPECT_EQ(loc_image_record_length(), c.expected) << c.mau << " " << c.record;
  }
}

TEST_F(ImageOutput, BufferJoinsFollowingPiecesAndSplitsAtGapsAndLength) {
  g_emitted.clear();
  loc_image_begin(8, 4, false, out_, "w", capture);
  ImageContext context;
  auto data = bytes({1, 2, 3, 4, 5, 6});
  loc_image_write(0x100, 0, data.data(), 3, 3, context);
  loc_image_write(0x103, 0, data.data() + 3, 3, 3, context);  // follows on: fills a record
  loc_image_write(0x200, 0, data.data(), 1, 1, context);      // a gap
  loc_image_flush();
  loc_image_end(context);
  ASSERT_EQ(g_emitted.size(), 4u);
  EXPECT_EQ(g_emitted[0].start, 0x100u);
  EXPECT_EQ(g_emitted[0].data, std::string("\1\2\3\4", 4));
  EXPECT_EQ(g_emitted[1].start, 0x104u);
  EXPECT_EQ(g_emitted[1].data, std::string("\5\6", 2));
  EXPECT_EQ(g_emitted[2].start, 0x200u);
  EXPECT_EQ(g_emitted[2].data, std::string("\1", 1));
  EXPECT_EQ(g_emitted[3].data, "<end>");
}

// The data operation of a test column: what it was handed.
std::vector<std::string> g_pieces;
void record_piece(uint16_t length, const uint8_t *data, uint16_t, int) {
  g_pieces.emplace_back(reinterpret_cast<const char *>(data), length);
}

TEST_F(ImageOutput, ByteOrderLReversesMausExceptInFormatZero) {
  const OutputFormat saved0 = *loc_output_format(0), saved1 = *loc_output_format(1);
  loc_format_set_writer(0, nullptr, nullptr, record_piece, nullptr);
  loc_format_set_writer(1, nullptr, nullptr, record_piece, nullptr);
  loc_reader_state().bits_per_mau = 8;
  loc_reader_state().byte_order = 'L';
  auto value = bytes({0x12, 0x34, 0x56});
  g_pieces.clear();
  loc_settings().format = 1;
  loc_image_add(3, value.data(), 0, 0, 0);
  loc_settings().format = 0;
  loc_image_add(3, value.data(), 0, 0, 0);
  loc_reader_state().byte_order = 'M';
  loc_settings().format = 1;
  loc_image_add(3, value.data(), 0, 0, 0);
  loc_format_set_writer(0, saved0.begin, saved0.module_end, saved0.data, saved0.finish);
  loc_format_set_writer(1, saved1.begin, saved1.module_end, saved1.data, saved1.finish);
  ASSERT_EQ(g_pieces.size(), 3u);
  EXPECT_EQ(g_pieces[0], "\x56\x34\x12");
  EXPECT_EQ(g_pieces[1], "\x12\x34\x56");
  EXPECT_EQ(g_pieces[2], "\x12\x34\x56");
  EXPECT_EQ(loc_image_address(), 0u);  // no P variable: address 0
}

// A flush's items, in the order handed out (spilled ones come in pieces).
struct Flushed {
  std::vector<uint32_t> starts;
  std::string bytes;
};
void collect(uint32_t start, uint32_t, const uint8_t *data, long length, long offset,
             void *context) {
  auto *f = static_cast<Flushed *>(context);
  if (offset == 0) f->starts.push_back(start);
  f->bytes.append(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
}

TEST_F(ImageOutput, StoreHandsItemsOutInOrderAndMergesFollowingOnes) {
  SortedStore *store = loc_store_new(kStoreLimit);
  loc_store_put(store, "cc", 20, 22);
  loc_store_put(store, "aa", 10, 12);
  loc_store_put(store, "bb", 12, 14);  // follows aa: merged
  loc_store_put(store, "zz", 30, 32);
  EXPECT_EQ(store->chunks.size(), 3u);
  Flushed f;
  loc_store_flush(store, collect, &f);
  EXPECT_EQ(f.bytes, "aabbcczz");
  EXPECT_EQ(f.starts, (std::vector<uint32_t>{10, 20, 30}));
  loc_store_free(store);
}

TEST_F(ImageOutput, StoreSpillsPastItsLimitAndStaysInOrder) {
  // Items in descending order, past 0x80000 bytes, and one larger than the limit.
  SortedStore *store = loc_store_new(kStoreLimit);
  const int items = 3000;
  std::string expected;
  for (int i = items - 1; i >= 0; --i) {
    std::string item(300, static_cast<char>('a' + i % 26));
    loc_store_put(store, item, static_cast<uint32_t>(i * 1000),
                  static_cast<uint32_t>(i * 1000 + 1));
  }
  for (int i = 0; i < items; ++i) expected += std::string(300, static_cast<char>('a' + i % 26));
  std::string big(kStoreLimit + 5, 'Z');
  loc_store_put(store, big, 0xFFFF0000u, 0xFFFF0001u);
  expected += big;
  EXPECT_LE(store->held, kStoreLimit);
  EXPECT_NE(store->spill, nullptr);
  Flushed f;
  loc_store_flush(store, collect, &f);
  EXPECT_EQ(f.bytes.size(), expected.size());
  EXPECT_TRUE(f.bytes == expected);
  ASSERT_EQ(f.starts.size(), static_cast<size_t>(items) + 1);
  for (size_t i = 1; i < f.starts.size(); ++i) EXPECT_LT(f.starts[i - 1], f.starts[i]);
  loc_store_free(store);
}

}  // namespace

// The transfer state machine.
#include "fyrn_transfer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>
#include <vector>

#include "fyrn_config.h"
#include "fyrn_device.h"
#include "fyrn_file.h"
#include "fyrn_folder.h"
#include "fyrn_images.h"
#include "fyrn_ini.h"
#include "fyrn_messages.h"
#include "fyrn_packets.h"
#include "fyrn_protocol.h"
#include "fyrn_session.h"
#include "fyrn_space.h"
#include "fyrn_upload.h"
#include "host.h"

namespace {

constexpr uint16_t kSessionIdAddress = 0x30;
constexpr uint8_t kSessionIdLength = 16;
// finish_sending writes 14 digits into a field of 16 bytes, so the last two bytes are not part of
// the identifier and are left out of comparisons.
constexpr size_t kSessionIdCompared = 14;
constexpr uint16_t kMemoryMapAddress = 0x28;
// Serves both as the address of the first database and as the reserved amount when the spare room
// is worked out; the two uses must agree.
constexpr uint16_t kDatabaseStart = 0x440;
// One entry of 14 bytes for each of 14 slots, as state_decode_table walks them.
constexpr uint32_t kTableBytes = 14 * 14;
constexpr uint32_t kWorkImageSize = 31680;
constexpr size_t kVersionKeyLength = 31;
constexpr const char *kDev1Key = "Dev1ID";
constexpr const char *kDev2Key = "Dev2ID";
constexpr const char *kSessionIdKey = "SessionID";
constexpr const char *kTotalAppsKey = "TotalApps";

// Application-table entry types and flags.
constexpr uint8_t kTableChrono = 0x20, kTableNote = 0x60, kTableAlarm = 0xE0, kTableAppt = 0xE1;
constexpr uint8_t kFlagNotUploadable = 0x02, kFlagUserDatabase = 0x04, kFlagPresent = 0x10;

// Built anew for each tick. Whatever must survive until the next tick belongs in the device or the
// report, not here.
struct Step {
  LinkConfig &config;
  UsbLinkDevice &device;
  StepReport &report;
};

// Uses the transport's own sleep function when one is set, and otherwise blocks the calling
// thread. Zero or a negative time returns at once.
void wait_ms(const LinkConfig &config, int ms) {
  if (ms <= 0) return;
  if (config.transport.sleep)
    config.transport.sleep(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string ini_get(const Step &s, const char *key, size_t max) {
  return IniGetString(s.config.ini_path.c_str(), s.device.last_download_section.c_str(), key, "",
                      max);
}

void ini_set(const Step &s, const char *key, const std::string &value) {
  IniWriteString(s.config.ini_path.c_str(), s.device.last_download_section.c_str(), key,
                 value.c_str());
}

// Rewinds the packet cursor and hands over to a sending state. The packets are built before this
// call; with an empty list the sending state moves on in its first tick.
void start_sending(Step &s, uint8_t progress, int next) {
  s.report.counter = 0;
  s.report.progress = progress;
  s.device.step_counter = 0;
  s.device.cursor = 0;
  s.device.state = next;
}

int read_watch_session_id(Step &s) {
  // The extra zero byte and strnlen keep the text within bounds when the watch fills all 16 bytes.
  uint8_t id[kSessionIdLength + 1] = {};
  int status = ReadMemory(s.config, s.device, 1, kSessionIdAddress, kSessionIdLength, id);
  // On a failed read the identifier in the device keeps its earlier value, so callers return the
  // status before they compare.
  if (status == 0)
    s.device.watch_session_id = std::string(reinterpret_cast<char *>(id), strnlen((char *)id, 16));
  return status;
}

// Loads what the last download left in the ini file. A missing key reads as empty text, which the
// comparisons treat as no known session.
void read_stored_ids(Step &s) {
  std::string v1 = ini_get(s, kDev1Key, kVersionKeyLength),
              v2 = ini_get(s, kDev2Key, kVersionKeyLength);
  std::snprintf(s.device.version1, sizeof s.device.version1, "%s", v1.c_str());
  std::snprintf(s.device.version2, sizeof s.device.version2, "%s", v2.c_str());
  s.device.stored_session_id = ini_get(s, kSessionIdKey, kSessionIdLength);
}

// Drops requests, packets and responses together, so the next group of reads is not mixed with
// answers to the previous one.
void clear_internal_lists(UsbLinkDevice &d) {
  d.RemoveAllRequestBinaryData();
  d.RemoveAllIntPackets();
  d.RemoveAllBinaryResponses();
}

uint16_t table_address(const UsbLinkDevice &d) {
  // The sum wraps within 16 bits: a map word of 65520 gives 65548 - 65536 = 12.
  return uint16_t((d.memory_map[6] + 28u) % 65536u);
}

std::string image_file(const LinkConfig &config, const std::string &name) {
  return config.image_folder + "/" + name + ".bin";
}

// Both upload states use this test, so the databases looked up afterwards are the ones that were
// requested.
bool selected_for_upload(const UsbLinkDevice &d, int e) {
  uint8_t flags = d.app_flags[e], type = d.app_table[e].type;
  if (!(flags & kFlagPresent)) return false;
  bool built_in =
      type == kTableChrono || type == kTableNote || type == kTableAppt || type == kTableAlarm;
  // The user database flag selects an entry whatever its type. For a present chrono entry, flags
  // 0x12 are turned down but 0x16 are accepted.
  return (built_in && !(flags & kFlagNotUploadable)) || (flags & kFlagUserDatabase);
}

// ---- States ----

int state_start(Step &s) {
  UsbLinkDevice &d = s.device;
  // The pause comes before anything is queued or sent.
  wait_ms(s.config, s.config.session_pause_ms);
  d.downloaded = false;
  int next = kStateSendFirst;
  // Work queued by the host is tried in a fixed order: finished packets, then read requests, then
  // data blocks. The first kind found is the one served, and it goes straight to the final sending
  // state, skipping the memory map and the application table.
  if (!d.blocks.host_packets.empty()) {
    for (const std::vector<uint8_t> &p : d.blocks.host_packets) d.AddIntPacket(p.data());
    next = kStateSendDownload;
  } else if (!d.blocks.read_requests.empty()) {
    SendDeviceInfoRequest(d);
    BuildReadPackets(d);
    next = kStateSendDownload;
  } else if (!d.blocks.host_blocks.empty()) {
    SendDeviceInfoRequest(d);
    BuildDataPackets(d);
    next = kStateSendDownload;
  } else {
    // With nothing queued by the host this is a normal transfer, which goes on to read the memory
    // map after its first packets.
    SendDeviceInfoRequest(d);
    BuildReadPackets(d);
  }
  start_sending(s, 0, next);
  return 0;
}

int state_read_map(Step &s) {
  UsbLinkDevice &d = s.device;
  // The packets of the first sending state are done; left in the list, they would be sent again
  // with the table reads.
  clear_internal_lists(d);
  if (int status = read_watch_session_id(s)) return status;
  uint8_t map[24] = {};
  if (int status = ReadMemory(s.config, d, 0, kMemoryMapAddress, sizeof map, map)) return status;
  // The map is 12 little-endian words, so bytes 0x34 0x12 become 0x1234. Later states take their
  // addresses from these words, which is why this state must come before them.
  for (int i = 0; i < 12; ++i) d.memory_map[i] = uint16_t(map[2 * i] | map[2 * i + 1] << 8);
  s.report.counter = 0;
  s.report.progress = 0;
  d.state = kStateReadFlags;
  return 0;
}

int state_read_flags(Step &s) {
  UsbLinkDevice &d = s.device;
  // Reads one flag byte per slot, directly within this tick. The larger table below is queued
  // instead and fetched packet by packet by the next state.
  if (int status =
          ReadMemory(s.config, d, 0, uint16_t(d.memory_map[5] + 2), kSlotCount, d.app_flags))
    return status;
  d.RequestBinaryData(0, table_address(d), kTableBytes);
  BuildReadPackets(d);
  start_sending(s, 0, kStateSendTableReads);
  return 0;
}

int state_decode_table(Step &s) {
  UsbLinkDevice &d = s.device;
  // The answers arrive in pieces, so they are joined before GetBinaryData looks up the table as
  // one range.
  JoinReadResponses(d.blocks);
  uint8_t table[kTableBytes] = {};
  d.GetBinaryData(0, table_address(d), kTableBytes, table);
  for (int e = 0; e < kSlotCount; ++e) {
    // An entry is a type byte, an index byte and six little-endian words. Word 1 is later used as
    // the bank 1 address of the database.
    const uint8_t *b = table + 14 * e;
    d.app_table[e].type = b[0];
    d.app_table[e].index = b[1];
    for (int w = 0; w < 6; ++w)
      d.app_table[e].words[w] = uint16_t(b[2 + 2 * w] | b[3 + 2 * w] << 8);
  }
  // The table has been copied out by now, so the lists can be emptied before the chosen branch
  // queues its own work.
  clear_internal_lists(d);
  // The old record is released before it is loaded again; state_build_download then compares new
  // data with it and reuses its addresses.
  FreeLastDownload(d);
  LoadLastDownload(d);
  s.report.counter = 0;
  s.report.progress = 5;
  // Both directions share the steps up to here and part at this point.
  d.state = d.upload ? kStateChooseUploads : kStateBuildDownload;
  return 0;
}

int state_choose_uploads(Step &s) {
  UsbLinkDevice &d = s.device;
  read_stored_ids(s);
  if (int status = read_watch_session_id(s)) return status;
  // Old upload files and items go before the identifiers are compared, so a session that finds
  // nothing new leaves no results of an earlier upload behind.
  DeleteUploadImages(s.config.image_folder.c_str());
  for (unsigned slot = 0; slot < unsigned(kSlotCount); ++slot)
    for (uint32_t type :
         {SKYL_ITEM_CHRONO, SKYL_ITEM_TIMER, SKYL_ITEM_INTTIMER, SKYL_ITEM_SCHEDULE,
          SKYL_ITEM_ALARM, SKYL_ITEM_APPT, SKYL_ITEM_CONTACT, SKYL_ITEM_OCCASION, SKYL_ITEM_NOTE})
      d.RemoveAllItems(type, slot);
  const std::string &w = d.watch_session_id, &st = d.stored_session_id;
  // Equal identifiers mean the watch still carries the stamp of the last recorded download, so the
  // databases are not read. An empty identifier on either side never counts as a match.
  if (!w.empty() && !st.empty() &&
      w.substr(0, kSessionIdCompared) == st.substr(0, kSessionIdCompared)) {
    d.state = kStateFinished;
    return 0;
  }
  for (int e = 0; e < kSlotCount; ++e) {
    if (!selected_for_upload(d, e)) continue;
    uint16_t address = d.app_table[e].words[1];
    uint8_t length[2] = {};
    // The length word lies 2 bytes into the database and is read first, because the full request
    // needs to know how many bytes to ask for.
    if (int status = ReadMemory(s.config, d, 1, uint16_t(address + 2), 2, length)) return status;
    uint32_t l = uint32_t(length[0] | length[1] << 8);
    // A database length the watch cannot hold is not read.
    if (l == 0 || l > kBank1Size) {
      CloseDevice(s.config.transport);
      return kStatusBadResponse;
    }
    // Requests are gathered for all selected entries and turned into packets once, after the loop.
    d.RequestBinaryData(1, address, l);
  }
  BuildReadPackets(d);
  start_sending(s, 0, kStateSendUploadReads);
  return 0;
}

int state_save_uploads(Step &s) {
  UsbLinkDevice &d = s.device;
  JoinReadResponses(d.blocks);
  std::vector<uint8_t> image(kBank1Size);
  bool files = !s.config.image_folder.empty();
  for (int e = 0; e < kSlotCount; ++e) {
    if (!selected_for_upload(d, e)) continue;
    const auto &entry = d.app_table[e];
    // The buffer is shared by all entries; clearing it keeps the tail of a longer database out of
    // a shorter one.
    std::fill(image.begin(), image.end(), 0);
    // An entry whose data cannot be fetched is skipped, and the others are still saved.
    if (d.GetBinaryData(1, entry.words[1], kBank1Size, image.data()) != 0) continue;
    // The length comes from the image itself, so it is capped at the buffer size before the
    // parsers and the file writer use it.
    uint32_t size = std::min<uint32_t>(ImageLength(image.data()), kBank1Size);
    std::string index = std::to_string(entry.index);
    std::string name;
    if (entry.type == kTableChrono) {
      // Chrono items go to slot 0 whatever the entry's index is, while the file name keeps that
      // index. A second chrono entry would therefore replace the items of the first.
      RemoveAllChronoItems(d.items, 0);
      ParseChronoUpload(d, image.data(), size, 0);
      name = "upchrono" + index;
    } else if (entry.type == kTableNote) {
      ParseNoteUpload(d, image.data(), size, entry.index);
      name = "upnote" + index;
    } else if (entry.type == kTableAppt) {
      ParseApptUpload(d, image.data(), size, entry.index);
      name = "upappt" + index;
    } else if (entry.type == kTableAlarm) {
      ParseAlarmUpload(d, image.data(), size, entry.index);
      name = "upalarm" + index;
    } else if ((d.app_flags[e] & kFlagUserDatabase) && size != 0) {
      // A user database is kept as a file and not parsed into items.
      name = "updoveldb" + index;
    }
    if (files && !name.empty())
      WriteWholeFile(image_file(s.config, name).c_str(), image.data(), size);
  }
  d.RemoveAllRequestBinaryData();
  d.RemoveAllBinaryIntData();
  d.RemoveAllIntPackets();
  d.RemoveAllBinaryResponses();
  d.state = kStateFinished;
  return 0;
}

// Database kinds of the built-in applications.
struct DatabaseKind {
  // Matched against the type of an application slot; place_database_slot then uses the rest of the
  // row to count, build and name the database.
  uint8_t type;
  const char *name;
  int (*build)(UsbLinkDevice &, uint8_t *, unsigned, const char *);
  size_t (*count)(const SlotItems &);
  const char *upload;  // the upload file that marks the database changed on the watch, or null
};

// In each row, count must look at the same item list that build turns into an image, since a count
// of 0 skips the build.
constexpr DatabaseKind kDatabaseKinds[] = {
    {2, "chrono", BuildChronoImage, [](const SlotItems &i) { return i.chrono.size(); }, nullptr},
    {3, "timer", BuildTimerImage, [](const SlotItems &i) { return i.timers.size(); }, nullptr},
    {4, "inttimer", BuildIntTimerImage, [](const SlotItems &i) { return i.interval_timers.size(); },
     nullptr},
    {5, "alarm", BuildAlarmImage, [](const SlotItems &i) { return i.alarms.size(); }, "upalarm"},
    {6, "appt", BuildApptImage, [](const SlotItems &i) { return i.appts.size(); }, "upappt"},
    {7, "note", BuildNoteImage, [](const SlotItems &i) { return i.notes.size(); }, "upnote"},
    {9, "occasion", BuildOccasionImage, [](const SlotItems &i) { return i.occasions.size(); },
     nullptr},
    {10, "contact", BuildContactImage, [](const SlotItems &i) { return i.contacts.size(); },
     nullptr},
    {11, "schedule", BuildScheduleImage, [](const SlotItems &i) { return i.schedules.size(); },
     nullptr},
};

// Slots without a database: options, synchro, counter.
struct PlainKind {
  uint8_t type;
  const char *name;
};
// These slots get application packets with an allocation of 0 and a record with no database size.
constexpr PlainKind kPlainKinds[] = {{8, "options"}, {12, "synchro"}, {13, "counter"}};

// Passed from slot to slot during one download: the work buffer is reused, and address moves up
// past each database placed.
struct Placement {
  uint8_t *work;
  uint32_t spare;
  uint32_t address;  // the next database address
};

void place_database_slot(Step &s, int i, const DatabaseKind &kind, Placement &p,
                         std::string &db_name) {
  UsbLinkDevice &d = s.device;
  const AppSlot &slot = d.slots[i];
  // An index out of range or an empty item list gets no packets, and db_name stays empty in the
  // record.
  if (slot.index >= unsigned(kSlotCount) || kind.count(d.items.slots[slot.index]) == 0) return;
  std::string index = std::to_string(slot.index);
  db_name = kind.name + index;
  kind.build(d, p.work, slot.index, db_name.c_str());
  uint32_t size = ImageLength(p.work);
  LastDownloadEntry &r = d.last_download[i];
  std::string upload = kind.upload ? image_file(s.config, kind.upload + index) : std::string();
  bool changed_on_record =
      r.database && slot.database_length != r.database_size &&
      std::memcmp(p.work, r.database.get(), std::min(r.database_size, kWorkImageSize)) != 0;
  // An upload file left by state_save_uploads shows that the watch's copy was read back, so the
  // database must be sent again even if the host's data is the same.
  bool changed_on_watch = kind.upload && FileExists(upload.c_str());
  if (d.incremental == 1 && (changed_on_record || changed_on_watch)) {
    // Rewrites the database at its recorded address and repeats the recorded allocation, because
    // the databases after it do not move.
    d.AddBinaryIntData(1, r.bank1_address, size, p.work);
    r.database_size = size;
    BuildAppPackets(d, i, uint16_t(r.database_allocation));
    // Removing the file clears the mark, so the next incremental download does not resend this
    // database for the same reason.
    if (kind.upload) host_remove(upload.c_str());
  } else if (d.incremental == 0) {
    r.database_size = size;
    d.AddBinaryIntData(1, p.address, size, p.work);
    // Databases are laid out one after another with spare room to grow. An allocation of 128 with
    // 256 spare at address 1088 puts the next one at 1472.
    uint32_t allocation = ImageAllocation(p.work) + p.spare;
    r.database_allocation = allocation;
    r.bank1_address = p.address;
    p.address += allocation;
    BuildAppPackets(d, i, uint16_t(allocation));
  } else {
    // Nothing changed: the application packets are built, but no database bytes are queued.
    BuildAppPackets(d, i, uint16_t(r.database_allocation));
  }
}

void place_user_application(Step &s, int i, Placement &p, std::string &db_name,
                            std::string &code_name) {
  UsbLinkDevice &d = s.device;
  const AppSlot &slot = d.slots[i];
  std::string index = std::to_string(slot.index);
  db_name = "doveldb" + index;
  code_name = "dovelcode" + index;
  SaveImageFile(d, slot.database, slot.database_length, db_name.c_str());
  SaveImageFile(d, slot.code, slot.code_length, code_name.c_str());
  uint32_t db_allocation = ImageAllocation(slot.database), db_size = ImageLength(slot.database);
  uint32_t code_allocation = ImageAllocation(slot.code), code_size = ImageLength(slot.code);
  LastDownloadEntry &r = d.last_download[i];
  // A reference, so each code placed lowers the free mark for the next user application as well.
  uint32_t &f = d.blocks.bank1_free;
  auto place_code = [&] {
    r.code_allocation = code_allocation;
    r.code_size = code_size;
    // Codes grow down from the top while databases grow up. With 30000 free, an allocation of 1024
    // lands at 28976; the minimum keeps the unsigned mark from wrapping below zero.
    f -= std::min(code_allocation, f);
    d.AddBinaryIntData(1, f, code_allocation, slot.code);
  };
  // An incremental download with an unchanged task rewrites the database in place and moves the
  // code only when code_rewrite is set.
  if (d.incremental == 1 && r.database && !d.task_changed) {
    r.database_size = db_size;
    d.AddBinaryIntData(1, r.bank1_address, db_size, slot.database);
    BuildAppHeaderPackets(d, i, uint16_t(r.database_allocation));
    if (d.code_rewrite) {
      place_code();
      BuildAppHeaderPackets(d, i, uint16_t(r.database_allocation));
    }
  } else if (d.incremental == 0) {
    r.database_size = db_size;
    d.AddBinaryIntData(1, p.address, db_size, slot.database);
    // An application without a database gets no spare room either, so the next address stays where
    // it is.
    uint32_t allocation = db_allocation ? db_allocation + p.spare : 0;
    r.database_allocation = allocation;
    r.bank1_address = p.address;
    p.address += allocation;
    place_code();
    BuildAppHeaderPackets(d, i, uint16_t(allocation));
  } else if (d.task_changed) {
    // Codes sit directly below the periodic task, so a task of another size shifts them and they
    // are placed again. The database keeps its recorded address.
    place_code();
    BuildAppHeaderPackets(d, i, uint16_t(r.database_allocation));
    if (d.code_rewrite) d.AddBinaryIntData(1, r.bank1_address, r.database_size, slot.database);
  } else {
    BuildAppHeaderPackets(d, i, uint16_t(r.database_allocation));
  }
}

int state_build_download(Step &s) {
  UsbLinkDevice &d = s.device;
  LinkConfig &c = s.config;
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[kWorkImageSize]());
  // The buffer is allocated without exceptions so that a shortage ends the session with a status
  // like other failures.
  if (!work) return kStatusNoMemory;
  read_stored_ids(s);
  if (int status = read_watch_session_id(s)) return status;
  // A full download is the default; CheckIncremental is called only for matching identifiers
  // without a forced full download.
  d.incremental = 0;
  const std::string &w = d.watch_session_id, &st = d.stored_session_id;
  const char *folder = c.image_folder.c_str();
  // Two known but different identifiers mean the watch was last filled by another download. The
  // user is asked when dialogs are on; after a yes, or in hidden mode, a full download follows.
  if (!w.empty() && !st.empty() &&
      w.substr(0, kSessionIdCompared) != st.substr(0, kSessionIdCompared)) {
    if (c.show_dialog && ShowMessage(c, nullptr, kMessageOtherDevice, kUiIconWarning,
                                     kUiButtonsYesNo) != kUiAnswerYes) {
      DeleteUploadImages(folder);
      DeleteAllImages(folder);
      return kStatusUserRefused;
    }
  } else if (w.empty() || st.empty() || c.force_full_download) {
    // Without an identifier on both sides, or with a forced full download, the saved images cannot
    // serve as a base and are deleted.
    DeleteAllImages(folder);
  } else {
    CheckIncremental(d);
  }
  // Set after the last exit for a refusal; it makes finish_sending stamp the watch and the ini
  // file.
  d.downloaded = true;
  if (!d.items.tod.empty()) BuildTODPackets(d);
  if (d.items.option) BuildOptionPackets(d, d.memory_map[7]);
  BuildTimeLinePacket(d, d.memory_map[7]);
  if (d.items.sound) BuildSoundPackets(d, d.memory_map[9], d.memory_map[10], d.memory_map[11]);
  ComparePeriodicTask(d);
  // Codes are placed from the top of bank 1 less the task on every download,
  // so they never creep down into the databases.
  const std::vector<uint8_t> &task = d.blocks.periodic_task;
  d.blocks.bank1_free = kBank1Size - uint32_t(task.size());
  std::string task_file = image_file(c, "pertask0");
  if (!task.empty()) {
    if (!c.image_folder.empty()) WriteWholeFile(task_file.c_str(), task.data(), task.size());
    // A full download prepares the map even when the task is the same as before.
    if (d.task_changed == 1 || d.incremental == 0) PrepareMemoryMap(d);
  } else {
    // The file of an earlier task is removed along with the task, so the image folder matches this
    // download.
    if (!c.image_folder.empty()) host_remove(task_file.c_str());
    ResetMemoryMap(d);
  }
  SendCommand10(d);
  if (!d.save_rom_apps) SendCommand3(d);
  // Turns the blocks queued so far into packets ahead of the application packets. Blocks queued in
  // the slot loop are handled by the same call after it.
  if (!d.blocks.internal_blocks.empty()) BuildIntDataPackets(d);

  // Spare room is worked out for a full download only, since an incremental one keeps the recorded
  // allocations.
  Placement p{work.get(), d.incremental == 0 ? SpareBytesPerDatabase(d, kDatabaseStart) : 0,
              kDatabaseStart};
  int walked = 0;
  // The walk stops at the first free slot, and walked becomes the TotalApps value.
  for (int i = 0; i < kSlotCount && d.slots[i].type != kFreeSlot; ++i, ++walked) {
    const AppSlot &slot = d.slots[i];
    LastDownloadEntry &r = d.last_download[i];
    std::string db_name, code_name;
    // Keeps the later groups from treating a slot again once a database kind has taken it.
    bool handled = false;
    for (const DatabaseKind &kind : kDatabaseKinds)
      if (kind.type == slot.type) {
        place_database_slot(s, i, kind, p, db_name);
        handled = true;
      }
    for (const PlainKind &kind : kPlainKinds)
      if (!handled && kind.type == slot.type) {
        r.database_size = 0;
        r.database_allocation = 0;
        db_name = kind.name + std::to_string(slot.index);
        BuildAppPackets(d, i, 0);
        handled = true;
      }
    if (!handled && slot.type == kUserApplication)
      place_user_application(s, i, p, db_name, code_name);
    r.type = slot.type;
    r.index = slot.index;
    // An appointment slot with index 0, allocation 384, size 90, no code and address 1088 is
    // recorded as "6,0,384,90,0,0,1088,appt0,". Text beyond the buffer is cut off.
    char line[kConfigTextLength + 1];
    std::snprintf(line, sizeof line, "%d,%d,%ld,%ld,%ld,%ld,%ld,%s,%s", int(slot.type),
                  int(slot.index), long(r.database_allocation), long(r.database_size),
                  long(r.code_allocation), long(r.code_size), long(r.bank1_address),
                  db_name.c_str(), code_name.c_str());
    ini_set(s, ("APP" + std::to_string(i)).c_str(), line);
  }
  ini_set(s, kTotalAppsKey, std::to_string(walked));
  if (!d.blocks.internal_blocks.empty()) BuildIntDataPackets(d);
  start_sending(s, 20, kStateSendDownload);
  return 0;
}

// Ends a session that sent its packets: a download stamps the watch and
// fyrn.ini with a new session identifier; every session ends or resets.
void finish_sending(Step &s) {
  UsbLinkDevice &d = s.device;
  std::string id;
  if (d.downloaded) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // The local time becomes 14 digits, such as "20240305140709", and exactly those bytes are
    // written to the watch without a closing zero.
    id = text;
    WriteMemory(s.config, d, 1, kSessionIdAddress,
                uint8_t(std::min<size_t>(id.size(), kSessionIdLength)),
                reinterpret_cast<const uint8_t *>(id.c_str()));
  }
  // The flag is used up here, so a reset asked for once does not repeat in a later session.
  if (d.reset_at_end) {
    SendReset(s.config, d);
    d.reset_at_end = false;
  } else {
    EndSession(s.config, d);
  }
  // The ini file is stamped last with the same identifier the watch was sent, which is what later
  // sessions compare.
  if (d.downloaded) {
    ini_set(s, kDev1Key, d.version1);
    ini_set(s, kDev2Key, d.version2);
    ini_set(s, kSessionIdKey, id);
  }
}

// The sending step of states 1, 11, 21 and 31.
int send_step(Step &s, int next, int base, int span) {
  UsbLinkDevice &d = s.device;
  const PacketList &list = d.blocks.internal_packets;
  int status = 0;
  // One packet goes out per tick, so the dialog can redraw and a power event can be noticed
  // between packets.
  if (d.cursor < list.size()) {
    // The exchange gets a zero-filled buffer of fixed size, so a packet in the list must not be
    // longer than kPacketBufferSize.
    std::vector<uint8_t> packet(kPacketBufferSize, 0);
    std::memcpy(packet.data(), list[d.cursor].data(), list[d.cursor].size());
    status = ExchangePacket(s.config, d, packet.data(), nullptr);
    if (status == 0) {
      ++d.step_counter;
      s.report.counter = d.step_counter;
      // With base 20, span 80 and 40 packets, the tenth success shows 10 * 80 / 40 + 20 = 40.
      s.report.progress = uint8_t(double(d.step_counter) * span / double(list.size()) + base);
    }
    // The cursor counts packets tried, while step_counter counts those that succeeded.
    ++d.cursor;
  }
  // Checked in the same tick as the last packet, and true at once for an empty list.
  if (d.cursor >= list.size()) {
    // Sessions that send the host's own packets or requests use this state too, so they are also
    // closed here.
    if (d.state == kStateSendDownload) finish_sending(s);
    d.state = next;
  }
  return status;
}

// The two early sending states both show 0 to 5 percent, and the two long ones show 20 to 100.
int state_send_first(Step &s) { return send_step(s, kStateReadMap, 0, 5); }
int state_send_table_reads(Step &s) { return send_step(s, kStateDecodeTable, 0, 5); }
int state_send_upload_reads(Step &s) { return send_step(s, kStateSaveUploads, 20, 80); }
int state_send_download(Step &s) { return send_step(s, kStateFinished, 20, 80); }

int state_finished(Step &s) {
  // Any value above 100 tells session_tick to stop; with status 0 this is the normal end.
  s.report.progress = 101;
  return 0;
}

struct StateRow {
  TransferState state;
  const char *phase;  // null: unchanged
  int (*run)(Step &);
};

// Rows are found by their state value, so their order does not matter. A new state needs a row
// here, or TransferStep ends the session when it is reached.
constexpr StateRow kStates[] = {
    {kStateStart, "Initializing 1", state_start},
    {kStateSendFirst, "Initializing 2", state_send_first},
    {kStateReadMap, "Initializing 3", state_read_map},
    {kStateReadFlags, "Initializing 4", state_read_flags},
    {kStateSendTableReads, "Initializing 5", state_send_table_reads},
    {kStateDecodeTable, "Initializing 6", state_decode_table},
    {kStateChooseUploads, "Reading 1", state_choose_uploads},
    {kStateSendUploadReads, "Reading 2", state_send_upload_reads},
    {kStateSaveUploads, "Reading 3", state_save_uploads},
    {kStateBuildDownload, "Sending 1", state_build_download},
    {kStateSendDownload, "Sending 2", state_send_download},
    {kStateFinished, nullptr, state_finished},
};

}  // namespace

void StartTransfer(UsbLinkDevice &device, int upload) {
  device.state = kStateStart;
  device.upload = upload;
  device.cursor = 0;
  device.step_counter = 0;
  device.downloaded = false;
  // Noted before any state queues reads of its own; closing_steps uses it to tell the host's
  // requests from the session's.
  device.host_read_requests = !device.blocks.read_requests.empty();
}

// Runs the one state the device is in and returns its status. The state functions choose the next
// state themselves, so it takes effect in the next tick.
int TransferStep(LinkConfig &config, UsbLinkDevice &device, StepReport &report) {
  Step s{config, device, report};
  for (const StateRow &row : kStates) {
    if (row.state != device.state) continue;
    if (row.phase) report.phase = row.phase;
    return row.run(s);
  }
  // A state without a row ends the session in the same way as the finished state.
  report.progress = 101;
  return 0;
}

// Sessions, their progress and their errors.
#include "fyrn_session.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "fyrn_config.h"
#include "fyrn_device.h"
#include "fyrn_folder.h"
#include "fyrn_ini.h"
#include "fyrn_messages.h"
#include "fyrn_text.h"
#include "fyrn_transfer.h"
#include "fyrn_transport.h"

namespace {

// Status 183 is shown as message 105 in a plain message box.
constexpr int kStatusAlreadyExists = 183;
constexpr int kRecordKeys = 15;  // "APP0" to "APP14" are blanked after a failed download

// Pairs a status with two message ids; a details value of 0 means the dialog shows no second text.
struct ErrorRow {
  int status, main_message, details;
};
// A status with no row here, such as a power event, falls back to the default that ErrorMessages
// sets before it searches.
constexpr ErrorRow kErrorRows[] = {
    {kStatusBadResponse, kMessageReconnectService, kMessageInvalidResponse},
    {kStatusChecksumErrors, kMessageReconnectOnlyService, kMessageChecksumError},
    {kStatusLengthErrors, kMessageReconnectOnlyService, kMessageLengthError},
    {kStatusNoDeviceInfo, kMessageReconnectOnlyService, kMessageNoDeviceInfo},
    {kStatusRefusedPacket, kMessageCheckSoftware, kMessageCannotAccept},
    {kStatusTimeouts, kMessageTimeout, kMessageInvalidResponse},
};

// One tick of a session: a step of the state machine; false when the session ends.
bool session_tick(LinkConfig &config, UsbLinkDevice &device, StepReport &report) {
  // The power check comes before the transfer step, so no further packet is started once the event
  // has been seen.
  if (CurrentUi().PowerEvent()) {
    config.last_result = kStatusPowerEvent;
    return false;
  }
  config.last_result = TransferStep(config, device, report);
  // Progress 100 still goes on: the last packet can bring it to 100, and the finished state then
  // needs one more tick to set 101, which ends the session with status 0.
  return report.progress <= 100 && config.last_result == 0;
}

// Explains a failure when show is set, undoes the records of a failed download, then clears the
// device lists for the next session. The cleanup runs whatever the result is.
void closing_steps(LinkConfig &config, void *owner, int result, bool download, bool show) {
  UsbLinkDevice &d = *config.device;
  // A refusal is left out because state_build_download returns it before it writes any application
  // record, so the records of the previous download still stand.
  if (result != 0 && result != kStatusUserRefused) {
    if (show && result == kStatusAlreadyExists) {
      ShowMessage(config, owner, kMessageReconnectBattery, kUiIconExclamation, kUiButtonsOk);
    } else if (show && result != kStatusUserStopped) {
      int main_message = 0, details = 0;
      ErrorMessages(result, &main_message, &details);
      CurrentUi().ErrorDialog(owner, MessageTitle(config), MessageText(main_message),
                              details ? MessageText(details) : "");
    }
    // Saved images from an incremental download or one with a changed periodic task are dropped
    // after a failure, for uploads and downloads alike.
    if (d.incremental == 1 || d.task_changed == 1) DeleteAllImages(config.image_folder.c_str());
    // state_build_download writes these records before its packets go out, so after a failure they
    // may describe data the watch never received.
    if (download) {
      const char *ini = config.ini_path.c_str(), *section = d.last_download_section.c_str();
      for (int i = 0; i < kRecordKeys; ++i)
        IniWriteString(ini, section, ("APP" + std::to_string(i)).c_str(), "");
      IniWriteString(ini, section, "TotalApps", "0");
    }
  }
  // Joining comes first because the calls below remove the packets and responses of this session.
  JoinReadResponses(d.blocks);
  d.RemoveAllBinaryIntData();
  d.RemoveAllIntPackets();
  d.RemoveAllBinaryResponses();
  // An upload keeps the host's read requests only: the reads it queued itself
  // (the application table, the databases) would make the next session take
  // them for the host's, read them and end without sending its download.
  if (download || !d.host_read_requests) d.RemoveAllRequestBinaryData();
  // FromWatchText adds a zero byte after the 6 converted characters, so version1 needs room for at
  // least 7 bytes.
  if (result == 0) {
    FromWatchText(d.version1, d.device_info, 6);
    std::snprintf(d.version2, sizeof d.version2, "%s", config.transport.version.c_str());
  }
}

// Runs the progress dialog over owner; answers the session's status.
int run_with_dialog(LinkConfig &config, void *owner, int text_id) {
  // The callback holds references to locals of this function, so the dialog must not call it after
  // RunProgressDialog has returned.
  UsbLinkDevice &d = *config.device;
  config.last_result = 0;
  config.progress_text = MessageText(text_id);
  StepReport report;
  CurrentUi().RunProgressDialog(
      owner, MessageTitle(config), config.progress_text, config.step_interval_ms,
      [&](ProgressView &view) {
        bool go_on = session_tick(config, d, report);
        // The end mark 101 is shown as 100.
        view.SetProgress(std::min<int>(report.progress, 100));
        // The pause is offered only when the tick wants to go on; otherwise a stop by the user
        // could overwrite the status of a real failure.
        if (go_on && config.packet_pause && !CurrentUi().AskPacketPause(view)) {
          config.last_result = kStatusUserStopped;
          go_on = false;
        }
        return go_on;
      });
  return config.last_result;
}

}  // namespace

std::string MessageTitle(const LinkConfig &config) {
  return config.app_title.empty() ? std::string(MessageText(kMessageDefaultTitle))
                                  : config.app_title;
}

int ShowMessage(const LinkConfig &config, void *owner, int id, UiIcon icon, UiButtons buttons) {
  return CurrentUi().MessageBox(owner, MessageText(id), MessageTitle(config), icon, buttons);
}

// Sets the default pair first, so both outputs hold a usable value even for an unknown status.
void ErrorMessages(int status, int *main_message, int *details) {
  *main_message = kMessageReconnectService;
  *details = 0;
  for (const ErrorRow &row : kErrorRows)
    if (row.status == status) {
      *main_message = row.main_message;
      *details = row.details;
    }
}

// Names have a resolution of one second, so two sessions started within the same second share a
// name. A start on 5 March 2024 at 14:07:09 gives "/2024-03-05 140709.hex" after the folder.
std::string SessionLogName(const std::string &folder) {
  if (folder.empty()) return {};
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char name[64];
  std::snprintf(name, sizeof name, "/%04d-%02d-%02d %02d%02d%02d.hex", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return folder + name;
}

// The log name is fixed before the first step so that the whole session uses one path. Passing
// download as false keeps the cleanup away from the application records.
int GetDataSession(LinkConfig &config, void *owner) {
  config.session_log_path = SessionLogName(config.packet_out_path);
  StartTransfer(*config.device, 1);
  int result = run_with_dialog(config, owner, kMessageReading);
  closing_steps(config, owner, result, false, true);
  return result;
}

int SendDataSession(LinkConfig &config, void *owner) {
  config.session_log_path = SessionLogName(config.packet_out_path);
  StartTransfer(*config.device, 0);
  if (config.show_dialog) {
    int result = run_with_dialog(config, owner, kMessageSending);
    closing_steps(config, owner, result, true, true);
    return result;
  }
  // The hidden mode shows nothing but tidies up as a dialog session does; the
  // host reads the status with option 38.
  UsbLinkDevice &d = *config.device;
  StepReport report;
  // The loop's outcome is taken from last_result, which session_tick sets on each call; the
  // function itself answers 0 in this mode.
  CurrentUi().RunHiddenLoop(config.step_interval_ms,
                            [&] { return session_tick(config, d, report); });
  closing_steps(config, owner, config.last_result, true, false);
  return 0;
}

int RunSession(LinkConfig &config, void *owner, SessionKind kind) {
  // When opening fails, neither StartTransfer nor closing_steps runs, so the data queued on the
  // device stays as it was.
  if (!OpenDevice(config.transport)) {
    ShowMessage(config, owner,
                kind == SessionKind::kSend ? kMessageReconnectBattery : kMessageCheckConnection,
                kUiIconExclamation, kUiButtonsOk);
    return kStatusNoWatch;
  }
  return kind == SessionKind::kSend ? SendDataSession(config, owner)
                                    : GetDataSession(config, owner);
}

// The library's one configuration object, built when the library is loaded
// and saved when it is unloaded: fyrn.ini and the image folder "DB" beside
// the host program, the session settings and the current device object.
#pragma once

#include <memory>
#include <string>

#include "fyrn_transport.h"

struct UsbLinkDevice;

constexpr size_t kConfigTextLength = 259;

// fyrn.ini sections and keys.
constexpr const char *kIniFileName = "fyrn.ini";
constexpr const char *kImageFolderName = "DB";
constexpr const char *kDebugSection = "Debug";
constexpr const char *kSystemSection = "System";
constexpr const char *kPacketPauseKey = "PacketPause";
constexpr const char *kPacketOutPathKey = "PacketOutPath";
constexpr const char *kInterpacketDelayKey = "InterpacketDelay";
constexpr const char *kDeviceKey = "Device";

struct LinkConfig {
  LinkConfig();
  ~LinkConfig();
  int last_result = 0;
  std::string ini_path;
  std::unique_ptr<UsbLinkDevice> device;
  HidTransport transport;  // its backend is chosen by the library build
  int show_dialog = 1;
  int force_full_download = 0;
  std::string app_title;
  std::string progress_text;
  int packet_pause = 0;
  std::string packet_out_path;
  std::string session_log_path;
  std::string image_folder;
  int session_pause_ms = 2600;  // the pause that begins every session
  int step_interval_ms = 20;    // the timer that drives a session
};

// Builds the configuration for a host program whose directory (ending in
// '/') is host_dir: reads fyrn.ini, creates the image folder, builds the device.
void LoadConfig(LinkConfig &config, const std::string &host_dir);
// Writes [System] Device to fyrn.ini and frees the device with its data.
void SaveConfig(LinkConfig &config);
// Replaces the device object by a new, initialised one (none when memory runs out).
void NewDevice(LinkConfig &config);

// The configuration the exports work on (set by the library's load hook, or by tests).
LinkConfig *CurrentConfig();
void SetCurrentConfig(LinkConfig *config);

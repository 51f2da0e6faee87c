// Loading and saving the library's configuration.
#include "fyrn_config.h"

#include <new>

#include "fyrn_device.h"
#include "fyrn_folder.h"
#include "fyrn_ini.h"
#include "host.h"

namespace {
// This pointer is borrowed: replacing it frees nothing, and it is null until SetCurrentConfig is
// called.
LinkConfig *g_current = nullptr;
}

// The transport keeps a pointer to this object's own string, so the configuration must stay at its
// address while the transport is in use.
LinkConfig::LinkConfig() { transport.log_path = &session_log_path; }
// The destructor is defined here because the header only declares UsbLinkDevice, and unique_ptr
// needs the complete type to delete it.
LinkConfig::~LinkConfig() = default;

LinkConfig *CurrentConfig() { return g_current; }
void SetCurrentConfig(LinkConfig *config) { g_current = config; }

void NewDevice(LinkConfig &config) {
  if (config.device) config.device->Cleanup();
  config.device.reset();
  // When memory runs out the old device is already gone and config.device stays null, so users of
  // it must check.
  UsbLinkDevice *device = new (std::nothrow) UsbLinkDevice;
  if (!device) return;
  config.device.reset(device);
  device->Init(config);
}

void LoadConfig(LinkConfig &config, const std::string &host_dir) {
  config.last_result = 0;
  config.show_dialog = 1;
  config.force_full_download = 0;
  config.ini_path = host_dir + kIniFileName;
  NewDevice(config);
  const char *ini = config.ini_path.c_str();
  config.packet_pause = IniGetInt(ini, kDebugSection, kPacketPauseKey, 0);
  config.packet_out_path =
      IniGetString(ini, kDebugSection, kPacketOutPathKey, "", kConfigTextLength);
  config.image_folder = host_dir + kImageFolderName;
  if (!IsDirectory(config.image_folder.c_str())) host_mkdir(config.image_folder.c_str());
  config.transport.interreport_delay = IniGetInt(ini, kDebugSection, kInterpacketDelayKey, 0);
  config.transport.log_path = &config.session_log_path;
}

void SaveConfig(LinkConfig &config) {
  // The transport is closed first, so this happens even when there is no device to save.
  CloseDevice(config.transport);
  if (!config.device) return;
  // The type is read from the device, so it must be written before the device is freed below.
  IniWriteString(config.ini_path.c_str(), kSystemSection, kDeviceKey,
                 std::to_string(config.device->device_type).c_str());
  config.device->Cleanup();
  config.device.reset();
}

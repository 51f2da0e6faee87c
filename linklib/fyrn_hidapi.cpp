// The hidapi backend of the transport (hidraw on Linux). hidapi's filtered
// enumeration takes the place of opening every HID device to read its
// identifiers; one hid_device serves for reading and writing.
#include <hidapi.h>

#include <cerrno>
#include <cstring>

#include "fyrn_transport.h"

namespace {

int platform_error() {
  return (errno == ENODEV || errno == EIO || errno == ENXIO || errno == ENOENT)
             ? kTransportDeviceGone
             : kTransportFailure;
}

struct Hidapi : HidBackend {
  hid_device *device = nullptr;
  bool initialised = false;

  ~Hidapi() override {
    // The device has to be closed before hid_exit() releases the library.
    Close();
    if (initialised) hid_exit();
  }

  bool FindWatch(HidDeviceInfo &info) override {
    if (!initialised) {
      if (hid_init() != 0) return false;
      initialised = true;
    }
    hid_device_info *list = hid_enumerate(kWatchVendor, kWatchProduct);
    bool found = list && list->path;
    // Only the first match counts, and its fields must be taken before the list is freed.
    if (found) {
      info.path = list->path;
      info.release = list->release_number;
    }
    hid_free_enumeration(list);
    return found;
  }

  bool Open(const std::string &path) override {
    Close();
    device = hid_open_path(path.c_str());
    return device != nullptr;
  }

  int Write(const uint8_t report[kReportSize]) override {
    if (!device) return kTransportDeviceGone;
    // Clearing errno keeps a value left by an earlier call from being taken for a lost device; a
    // failure that sets none gives kTransportFailure.
    errno = 0;
    return hid_write(device, report, kReportSize) == kReportSize ? 0 : platform_error();
  }

  int Read(uint8_t report[kReportSize], int timeout_ms) override {
    if (!device) return kTransportDeviceGone;
    errno = 0;
    // The payload goes in from byte 1, leaving byte 0 for the zero set below.
    int n = hid_read_timeout(device, report + 1, kReportPayload, timeout_ms);
    if (n == 0) return kBackendReadTimeout;
    if (n < 0) return platform_error();
    report[0] = 0;
    // A short report is filled up with zeros, so bytes of an earlier read don't remain in the
    // caller's buffer.
    if (n < kReportPayload) std::memset(report + 1 + n, 0, size_t(kReportPayload - n));
    return kBackendReadOk;
  }

  void Close() override {
    if (device) hid_close(device);
    device = nullptr;
  }
};

}  // namespace

HidBackend &HidapiBackend() {
  static Hidapi backend;
  return backend;
}

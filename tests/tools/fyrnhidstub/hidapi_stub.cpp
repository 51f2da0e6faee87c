// The hidapi functions, answering from the script of Stub().
#include "hidapi_stub.h"

#include <hidapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// hidapi.h only declares this type, so it needs a body here before hid_open_path can create one
// and hid_close can delete it.
struct hid_device_ {
  int unused;
};

HidapiStub &Stub() {
  // One instance serves the test and all the C functions, so script and counters last from call to
  // call until the test changes them.
  static HidapiStub stub;
  return stub;
}

extern "C" {

int hid_init(void) {
  ++Stub().inits;
  return 0;
}

int hid_exit(void) { return 0; }

hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  Stub().enumerated_vendor = vendor_id;
  Stub().enumerated_product = product_id;
  // tail points at the link to fill next, which keeps the list in script order.
  hid_device_info *head = nullptr, **tail = &head;
  for (const HidapiStub::Device &d : Stub().devices) {
    if (d.vendor != vendor_id || d.product != product_id) continue;
    // calloc leaves next null, which ends the list, and matches the std::free in
    // hid_free_enumeration.
    auto *info = static_cast<hid_device_info *>(std::calloc(1, sizeof(hid_device_info)));
    info->path = strdup(d.path.c_str());
    info->vendor_id = d.vendor;
    info->product_id = d.product;
    info->release_number = d.release;
    *tail = info;
    tail = &info->next;
  }
  return head;
}

void hid_free_enumeration(hid_device_info *devs) {
  while (devs) {
    hid_device_info *next = devs->next;
    std::free(devs->path);
    std::free(devs);
    devs = next;
  }
}

hid_device *hid_open_path(const char *) {
  if (Stub().open_fails) return nullptr;
  ++Stub().opens;
  return new hid_device_{0};
}

void hid_close(hid_device *dev) {
  ++Stub().closes;
  delete dev;
}

int hid_write(hid_device *, const unsigned char *data, size_t length) {
  // Recorded before the result is chosen, so failed attempts are counted too.
  Stub().written.emplace_back(data, data + length);
  if (Stub().write_results.empty()) return int(length);
  int r = Stub().write_results.front();
  Stub().write_results.pop_front();
  if (r < 0) errno = Stub().write_errno;
  return r;
}

int hid_read_timeout(hid_device *, unsigned char *data, size_t length, int milliseconds) {
  Stub().timeouts.push_back(milliseconds);
  if (Stub().reads.empty()) {
    // An empty script means an error if an error number is set, else a time-out (0).
    if (Stub().read_error_errno) {
      errno = Stub().read_error_errno;
      return -1;
    }
    return 0;
  }
  std::vector<uint8_t> r = Stub().reads.front();
  Stub().reads.pop_front();
  // Bytes beyond the caller's length are dropped with the entry, not kept for the next read.
  size_t n = std::min(length, r.size());
  std::memcpy(data, r.data(), n);
  return int(n);
}

}  // extern "C"

// A scripted stand-in for the hidapi functions the link library calls.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct HidapiStub {
  struct Device {
    std::string path;
    unsigned short vendor, product, release;
  };
  std::vector<Device> devices;  // what hid_enumerate may list
  bool open_fails = false;
  std::deque<int> write_results;  // per hid_write (default: the count written)
  int write_errno = 0;
  std::deque<std::vector<uint8_t>> reads;  // per hid_read_timeout; empty entry: time-out
  int read_error_errno = 0;                // when reads is empty and this is set: -1
  std::vector<std::vector<uint8_t>> written;
  std::vector<int> timeouts;
  unsigned short enumerated_vendor = 0, enumerated_product = 0;
  int opens = 0, closes = 0, inits = 0;
};

HidapiStub &Stub();

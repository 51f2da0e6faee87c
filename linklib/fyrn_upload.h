// Upload parsers: databases read back from the watch turned into items of
// the device's lists. Every count and text length inside an image is checked
// against the image's length; parsing stops at the first entry that does
// not fit.
#pragma once

#include <cstdint>

struct UsbLinkDevice;

// Each adds the items it finds for the slot index; answers 0.
int ParseChronoUpload(UsbLinkDevice &device, const uint8_t *image, uint32_t length, unsigned slot);
int ParseNoteUpload(UsbLinkDevice &device, const uint8_t *image, uint32_t length, unsigned slot);
int ParseApptUpload(UsbLinkDevice &device, const uint8_t *image, uint32_t length, unsigned slot);
int ParseAlarmUpload(UsbLinkDevice &device, const uint8_t *image, uint32_t length, unsigned slot);

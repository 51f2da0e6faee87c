// The message catalogue.
#include "fyrn_messages.h"

namespace {

// MessageText matches rows on id alone, so their order in the table carries no meaning.
struct MessageRow {
  MessageId id;
  const char *text;
};

// The texts are string literals, so pointers to them stay valid for the whole run. Neighbouring
// literals join into one string, and the comma after each piece in braces is what ends a text. A
// new MessageId needs a row here, or MessageText answers an empty text for it.
constexpr MessageRow kMessages[] = {
    {kMessageOtherDevice,
     "This is not the device used in the last download. All data in\nthis device will be "
     "overwritten. Continue?"},
    {kMessageTooMuchData, "There is too much data selected to send."},
    {kMessageDefaultTitle, "Corvane Skyloom USB"},
    {kMessageReconnectBattery,
     "Cannot communicate with the device. Please reconnect.\n\nIf the problem persists, the "
     "device's battery may "
     "need replacement."},
    {kMessageInvalidResponse, "Invalid response packet from device."},
    {kMessageReconnectService,
     "Cannot communicate with the device. Please reconnect.\n\nIf the problem persists, the "
     "device's battery may "
     "need replacement. Otherwise, please contact Customer Service."},
    {kMessageTimeout, "Packet not received within allowable time."},
    {kMessageCannotAccept,
     "Device cannot accept the packet. Possible causes:\n\n   - Device disconnected during "
     "communication\n   - "
     "Software does not match the device\n   - Dovel incorrectly reports needed watch resources"},
    {kMessageReconnectOnlyService,
     "Cannot communicate with the device. Please reconnect.\n\nIf the problem persists, please "
     "contact Customer "
     "Service."},
    {kMessageNoDeviceInfo, "Device Information Request not received from the packager."},
    {kMessageCheckSoftware,
     "Cannot communicate with the device.\n\nPlease check software for compatibility with this "
     "device."},
    {kMessageChecksumError, "Checksum error occurred within the device."},
    {kMessageLengthError, "Packet length error occurred within the device."},
    {kMessageCheckConnection,
     "Cannot communicate with the device.\n\nPlease check the connection."},
    {kMessageReading, "Reading the device ..."},
    {kMessageSending, "Sending data ..."},
};

}  // namespace

// Searches the table from the top and answers the first match: 108 gives the timeout text, 101
// runs through all rows and gives "". The caller must not free or change the result.
const char *MessageText(int id) {
  for (const MessageRow &row : kMessages)
    if (row.id == id) return row.text;
  // An unknown number gets an empty string instead of null, so the result can be printed or copied
  // without a check.
  return "";
}

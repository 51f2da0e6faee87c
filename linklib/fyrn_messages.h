// The library's message texts, by their numbers.
#pragma once

enum MessageId {
  kMessageOtherDevice = 102,
  kMessageTooMuchData = 103,
  kMessageDefaultTitle = 104,
  kMessageReconnectBattery = 105,
  kMessageInvalidResponse = 106,
  kMessageReconnectService = 107,
  kMessageTimeout = 108,
  kMessageCannotAccept = 109,
  kMessageReconnectOnlyService = 110,
  kMessageNoDeviceInfo = 111,
  kMessageCheckSoftware = 112,
  kMessageChecksumError = 113,
  kMessageLengthError = 114,
  kMessageCheckConnection = 115,
  kMessageReading = 116,
  kMessageSending = 117,
};

// The text of a message number; an empty text for an unknown number.
const char *MessageText(int id);

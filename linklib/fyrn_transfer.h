// The transfer state machine: one step per timer tick reads the watch's
// memory map and application table, decides between a full and an
// incremental download, places databases and codes in the watch's memory,
// sends them one packet per step, and saves and parses what an upload reads.
#pragma once

#include <cstdint>
#include <string>

struct LinkConfig;
struct UsbLinkDevice;

// States of a session.
enum TransferState {
  kStateStart = 0,
  kStateSendFirst = 1,
  kStateReadMap = 2,
  kStateReadFlags = 10,
  kStateSendTableReads = 11,
  kStateDecodeTable = 12,
  kStateChooseUploads = 20,
  kStateSendUploadReads = 21,
  kStateSaveUploads = 22,
  kStateBuildDownload = 30,
  kStateSendDownload = 31,
  kStateFinished = 40,
};

// What a step reports to the session.
struct StepReport {
  uint8_t progress = 0;  // above 100: the session has finished
  uint16_t counter = 0;
  std::string phase;
};

// Resets the state machine for a session (upload 1, download 0).
void StartTransfer(UsbLinkDevice &device, int upload);
// One step: 0, or the status that ends the session.
int TransferStep(LinkConfig &config, UsbLinkDevice &device, StepReport &report);

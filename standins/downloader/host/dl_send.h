// The downloader stand-ins' session: hands the checked images to the link
// library, runs one download to the watch and tells what was sent and how the
// session ended. Compiled into DovelDL and Horlo, which load libfyrn.so.
#pragma once

#include "dl_file.h"

// Runs the download of file and answers the session's status: the answer of the call
// that hands the images over when it failed, else that of SKYLSendData.
// Without a screen every message box and dialog of the library is printed and
// answered (OK, or No where the library asks Yes or No).
int dl_send(const DownloadFile &file, int argc, char **argv);

// Exit status for a session status: 0 for 0, the status for 1 to 255, else 255
// (the exact status is printed).
int dl_exit_status(int status);

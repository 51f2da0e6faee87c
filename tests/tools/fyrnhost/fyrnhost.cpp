// fyrnhost CALL [+ CALL]...: calls exports of libfyrn.so in order and prints
// each answer and each message box the library shows. A CALL is an export's
// name and its arguments; numbers take C notation, dates are decimal, data
// arguments are hex strings ("616263") or "@N" for N bytes 00, 01, 02, ...
// "times N CALL" repeats a call and prints its last answer. Message boxes
// are answered with OK, or Yes/No as "--answer yes|no" says.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fyrn.h"

namespace {

using Args = std::vector<std::string>;

// main sets this while it splits the command line, before the first call runs, so the last
// "--answer" holds for all calls wherever it stands.
bool g_answer_yes = true;

// Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8 and "10" is 10. A word without a
// leading number gives 0.
unsigned long num(const std::string &s) { return std::strtoul(s.c_str(), nullptr, 0); }
// For parameters that are signed in the library, such as a negative offset.
long snum(const std::string &s) { return std::strtol(s.c_str(), nullptr, 0); }
double date(const std::string &s) { return std::strtod(s.c_str(), nullptr); }
// The word "(null)" stands for a null pointer, while an empty word passes an empty string. The
// result points into s, so it is valid only while the argument list lives.
const char *text(const std::string &s) { return s == "(null)" ? nullptr : s.c_str(); }

// Turns a data word into bytes. The "@N" form wraps after FF: "@300" gives 00 to FF and then 00 to
// 2B.
std::vector<uint8_t> data(const std::string &s) {
  std::vector<uint8_t> bytes;
  if (!s.empty() && s[0] == '@') {
    for (unsigned long i = 0, n = num(s.substr(1)); i < n; ++i) bytes.push_back(uint8_t(i));
    return bytes;
  }
  // Takes two digits at a time and leaves out an odd last one: "61626" gives 61 62. An empty word
  // gives no bytes.
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    bytes.push_back(uint8_t(std::strtoul(s.substr(i, 2).c_str(), nullptr, 16)));
  return bytes;
}

// Writes a line break as the two characters \n, so that each box stays on one line of output
// however long its text is.
std::string escaped(const QString &q) {
  std::string s = q.toStdString(), out;
  for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// Prints and answers every message box the library shows.
struct BoxWatcher : QObject {
  // Installed on the application object, this sees the events of its widgets before they do. It
  // returns false throughout, so the library's windows still handle their events as usual.
  bool eventFilter(QObject *object, QEvent *event) override {
    auto *widget = qobject_cast<QWidget *>(object);
    // This dialog is recognised by its object name, and its parts are looked up by name as well. A
    // missing label prints as empty text.
    if (widget && event->type() == QEvent::Show && widget->objectName() == "fyrnErrorDialog") {
      auto *main_text = widget->findChild<QLabel *>("mainMessage");
      auto *details = widget->findChild<QLabel *>("details");
      auto *more = widget->findChild<QPushButton *>("detailsButton");
      // isHidden asks whether the button itself was hidden. isVisible would also depend on whether
      // the parent windows are on screen yet, which is not settled during a show event.
      std::printf("error dialog [%s] %s | %s%s\n", escaped(widget->windowTitle()).c_str(),
                  main_text ? escaped(main_text->text()).c_str() : "",
                  details ? escaped(details->text()).c_str() : "",
                  more && more->isHidden() ? " (no details button)" : "");
      // The show event arrives while the dialog is still being shown, so the click waits for the
      // next turn of the event loop. With widget as the timer's context, the click is dropped if
      // the dialog is destroyed first.
      QTimer::singleShot(0, widget, [widget] {
        if (auto *ok = widget->findChild<QPushButton *>("okButton")) ok->click();
      });
    }
    auto *box = qobject_cast<QMessageBox *>(object);
    if (box && event->type() == QEvent::Show) {
      std::printf("message box [%s] %s%s\n", escaped(box->windowTitle()).c_str(),
                  escaped(box->text()).c_str(),
                  box->icon() == QMessageBox::Warning ? " (exclamation)" : "");
      // Deferred for the same reason as the click in the error dialog: a box closed in the middle
      // of its own show event could disturb the loop that is about to wait for it.
      QTimer::singleShot(0, box, [box] {
        // Ok comes first, so g_answer_yes matters only for a box that has no Ok button.
        QAbstractButton *button = box->button(QMessageBox::Ok);
        if (!button) button = box->button(g_answer_yes ? QMessageBox::Yes : QMessageBox::No);
        if (button) button->click();
      });
    }
    return false;
  }
};

// Puts a space between bytes but not at the ends: 01, 0A, FF prints as "01 0A FF". The caller ends
// the line.
void print_hex(const uint8_t *b, size_t n) {
  for (size_t i = 0; i < n; ++i) std::printf("%s%02X", i ? " " : "", b[i]);
}

// One callable export. args is the least number of words that run indexes without a check, so it
// must grow with the highest a[...] used in the function.
struct Call {
  const char *name;
  size_t args;
  int (*run)(const Args &);
};

int get_option(const Args &a) {
  // Preset to all ones, so that a call which leaves the value alone prints -1.
  uint32_t value = 0xFFFFFFFF;
  int answer = SKYLGetOption(uint16_t(num(a[0])), &value, uint32_t(num(a[1])));
  // Going through int32_t shows the value as signed where long has 64 bits: 0xFFFFFFFF prints as
  // -1, not as 4294967295.
  std::printf("value %ld\n", long(int32_t(value)));
  return answer;
}

int get_version(const Args &a) {
  // Zero-filled, so a buffer the call does not touch prints as an empty string.
  char b1[64] = {}, b2[64] = {};
  int answer = SKYLGetDeviceVersion(b1, uint16_t(num(a[0])), b2, uint16_t(num(a[1])));
  std::printf("versions [%s] [%s]\n", b1, b2);
  return answer;
}

int get_binary(const Args &a) {
  // One byte more than requested, so that a request for 0 bytes still passes the address of real
  // storage.
  std::vector<uint8_t> buffer(num(a[2]) + 1);
  int answer = SKYLGetBinaryData(uint8_t(num(a[0])), uint32_t(num(a[1])), uint32_t(num(a[2])),
                                 buffer.data());
  // The bytes are printed only on answer 0, and only as many as were asked for; the extra byte is
  // not shown.
  if (answer == 0) {
    std::printf("data ");
    print_hex(buffer.data(), num(a[2]));
    std::printf("\n");
  }
  return answer;
}

int get_chrono(const Args &a) {
  // These start without a value and are read only when the answer is 0, so a failed call prints
  // just its answer.
  uint32_t s2, s1, kind, value, lap, h, m, s, hs, flag;
  double d;
  int answer = SKYLGetChronoItem(uint8_t(num(a[0])), &s2, &s1, &kind, &value, &d, &lap, &h, &m, &s,
                                 &hs, &flag, uint32_t(num(a[1])));
  if (answer == 0)
    std::printf("chrono %u %u kind %u value %u date %g lap %u %u:%u:%u.%u flag %u\n", s2, s1, kind,
                value, d, lap, h, m, s, hs, flag);
  return answer;
}

int get_alarm(const Args &a) {
  char buffer[101];
  // The export takes the address of a text pointer, so the array needs this separate variable in
  // front of it.
  char *dest = buffer;
  uint16_t key;
  uint32_t b1, b2, marked;
  uint8_t t1, t2;
  double d;
  int answer = SKYLGetAlarmItem(uint8_t(num(a[0])), &key, &dest, &b1, &b2, &t1, &t2, &d, &marked,
                                uint32_t(num(a[1])));
  if (answer == 0)
    std::printf("alarm %u [%s] %u %u %u:%u date %g marked %u\n", key, buffer, b1, b2, t1, t2, d,
                marked);
  return answer;
}

int get_appt(const Args &a) {
  char buffer[101];
  char *dest = buffer;
  uint32_t key, b1, b2, b3, marked;
  // d2 and d3 are there because the call needs somewhere to put them; they are not printed.
  double d, d2, d3;
  int answer = SKYLGetApptItem(uint8_t(num(a[0])), &key, &dest, &d, &b1, &b2, &b3, &d2, &d3,
                               &marked, uint32_t(num(a[1])));
  if (answer == 0)
    std::printf("appt %u [%s] date %.6f %u %u %u marked %u\n", key, buffer, d, b1, b2, b3, marked);
  return answer;
}

int get_note(const Args &a) {
  char buffer[101];
  // The filler makes visible how far the call wrote and whether it ended the text. The precision
  // in "%.101s" stops the print at the end of the buffer when no zero byte is found.
  std::memset(buffer, 'X', sizeof buffer);
  char *dest = buffer;
  uint32_t key, flag, marked;
  int answer =
      SKYLGetNoteItem(uint8_t(num(a[0])), &key, &dest, &flag, &marked, uint32_t(num(a[1])));
  if (answer == 0) std::printf("note %u [%.101s] flag %u marked %u\n", key, buffer, flag, marked);
  return answer;
}

// The length goes over as a 16-bit count, and the checksum itself is the answer that run prints.
int checksum(const Args &a) {
  std::vector<uint8_t> d = data(a[0]);
  return SKYLCalculateChecksum(d.data(), uint16_t(d.size()));
}

int verify(const Args &a) {
  std::vector<uint8_t> d = data(a[0]);
  return SKYLVerifyChecksum(d.data(), uint16_t(d.size()));
}

// The command words, matched exactly by run. The zeros and null pointers written out in the
// entries fill parameters that the command line cannot set. Lambdas without captures convert to
// plain function pointers, which lets the table be a constant.
constexpr Call kCalls[] = {
    {"SKYLSetOption", 3,
     [](const Args &a) {
       return SKYLSetOption(uint16_t(num(a[0])), uint32_t(num(a[1])), uint32_t(num(a[2])));
     }},
    {"SKYLGetOption", 2, get_option},
    {"SKYLSetAppTitle", 1, [](const Args &a) { return SKYLSetAppTitle(text(a[0])); }},
    {"SKYLSetDeviceType", 1, [](const Args &a) { return SKYLSetDeviceType(uint16_t(num(a[0]))); }},
    {"SKYLGetDeviceVersion", 2, get_version},
    {"SKYLShowDialog", 1, [](const Args &a) { return SKYLShowDialog(int(num(a[0]))); }},
    {"SKYLForceFullDownload", 0, [](const Args &) { return SKYLForceFullDownload(); }},
    {"SKYLSetTimeLine", 2,
     [](const Args &a) { return SKYLSetTimeLine(int(num(a[0])), int(num(a[1]))); }},
    {"SKYLResetDevice", 0, [](const Args &) { return SKYLResetDevice(); }},
    {"SKYLSaveROMApps", 0, [](const Args &) { return SKYLSaveROMApps(); }},
    {"SKYLSendData", 0, [](const Args &) { return SKYLSendData(nullptr); }},
    {"SKYLGetData", 0, [](const Args &) { return SKYLGetData(nullptr); }},
    {"SKYLAddBinaryData", 3,
     [](const Args &a) {
       // The size passed to the library is taken from the decoded bytes, so length and data agree
       // without a separate argument.
       std::vector<uint8_t> d = data(a[2]);
       return SKYLAddBinaryData(uint8_t(num(a[0])), uint32_t(num(a[1])), uint32_t(d.size()),
                                d.data());
     }},
    {"SKYLRequestBinaryData", 3,
     [](const Args &a) {
       return SKYLRequestBinaryData(uint8_t(num(a[0])), uint32_t(num(a[1])), uint32_t(num(a[2])));
     }},
    {"SKYLGetBinaryData", 3, get_binary},
    {"SKYLRemoveAllBinaryData", 0, [](const Args &) { return SKYLRemoveAllBinaryData(); }},
    {"SKYLRemoveAllBinaryIntData", 0, [](const Args &) { return SKYLRemoveAllBinaryIntData(); }},
    {"SKYLRemoveAllRequestBinaryData", 0,
     [](const Args &) { return SKYLRemoveAllRequestBinaryData(); }},
    {"SKYLAddPeriodicTask", 1,
     [](const Args &a) {
       std::vector<uint8_t> d = data(a[0]);
       return SKYLAddPeriodicTask(uint16_t(d.size()), d.data());
     }},
    {"SKYLRemovePeriodicTask", 0, [](const Args &) { return SKYLRemovePeriodicTask(); }},
    {"SKYLAddPacket", 1, [](const Args &a) { return SKYLAddPacket(data(a[0]).data()); }},
    {"SKYLRemoveAllPackets", 0, [](const Args &) { return SKYLRemoveAllPackets(); }},
    {"SKYLAddApp", 4,
     [](const Args &a) {
       return SKYLAddApp(uint8_t(num(a[0])), uint8_t(num(a[1])), uint32_t(num(a[2])), text(a[3]));
     }},
    {"SKYLAddAppExt", 7,
     [](const Args &a) {
       // Three data words, each sent with its own length: 8 bits wide for the first, 16 bits for
       // the other two. The vectors are named so that they outlive the call.
       std::vector<uint8_t> h = data(a[4]), c = data(a[5]), d = data(a[6]);
       return SKYLAddAppExt(uint8_t(num(a[0])), uint8_t(num(a[1])), uint32_t(num(a[2])), text(a[3]),
                            h.data(), uint8_t(h.size()), c.data(), uint16_t(c.size()), d.data(),
                            uint16_t(d.size()));
     }},
    {"SKYLRemoveAllApps", 0, [](const Args &) { return SKYLRemoveAllApps(); }},
    {"SKYLAddItem", 2,
     [](const Args &a) {
       // The item's content cannot be given on the command line; the library gets 64 zero bytes.
       uint8_t record[64] = {};
       return SKYLAddItem(uint32_t(num(a[0])), uint8_t(num(a[1])), record);
     }},
    {"SKYLGetItem", 3,
     [](const Args &a) {
       uint8_t record[64];
       // A marker pattern for the check below: if the first and last bytes are both still EE, the
       // record is reported as untouched, and a change to either makes it "filled".
       std::memset(record, 0xEE, sizeof record);
       int answer =
           SKYLGetItem(uint32_t(num(a[0])), uint8_t(num(a[1])), record, uint32_t(num(a[2])));
       std::printf("record %s\n", record[0] == 0xEE && record[63] == 0xEE ? "untouched" : "filled");
       return answer;
     }},
    {"SKYLRemoveItem", 3,
     [](const Args &a) {
       return SKYLRemoveItem(uint32_t(num(a[0])), uint8_t(num(a[1])), uint16_t(num(a[2])));
     }},
    {"SKYLRemoveAllItems", 2,
     [](const Args &a) { return SKYLRemoveAllItems(uint32_t(num(a[0])), uint8_t(num(a[1]))); }},
    {"SKYLAddTODItem", 12,
     [](const Args &a) {
       return SKYLAddTODItem(uint8_t(num(a[0])), uint8_t(num(a[1])), text(a[2]), 0,
                             int32_t(snum(a[3])), uint8_t(num(a[4])), uint8_t(num(a[5])),
                             uint8_t(num(a[6])), uint8_t(num(a[7])), uint8_t(num(a[8])),
                             uint8_t(num(a[9])), uint8_t(num(a[10])), uint8_t(num(a[11])));
     }},
    {"SKYLAddChronoItem", 11,
     [](const Args &a) {
       return SKYLAddChronoItem(uint8_t(num(a[0])), uint16_t(num(a[1])), uint16_t(num(a[2])),
                                uint8_t(num(a[3])), uint8_t(num(a[4])), date(a[5]),
                                uint8_t(num(a[6])), uint8_t(num(a[7])), uint8_t(num(a[8])),
                                uint8_t(num(a[9])), uint8_t(num(a[10])));
     }},
    {"SKYLAddTimerItem", 9,
     [](const Args &a) {
       return SKYLAddTimerItem(uint8_t(num(a[0])), uint16_t(num(a[1])), text(a[2]), 0,
                               uint8_t(num(a[3])), uint8_t(num(a[4])), uint8_t(num(a[5])),
                               uint32_t(num(a[6])), uint8_t(num(a[7])), uint8_t(num(a[8])));
     }},
    {"SKYLAddIntTimerItem", 9,
     [](const Args &a) {
       return SKYLAddIntTimerItem(uint8_t(num(a[0])), uint16_t(num(a[1])), text(a[2]), 0,
                                  uint8_t(num(a[3])), uint8_t(num(a[4])), uint8_t(num(a[5])),
                                  uint32_t(num(a[6])), uint8_t(num(a[7])), uint8_t(num(a[8])));
     }},
    {"SKYLAddAlarmItem", 8,
     [](const Args &a) {
       return SKYLAddAlarmItem(uint8_t(num(a[0])), uint16_t(num(a[1])), text(a[2]), 0,
                               uint32_t(num(a[3])), uint32_t(num(a[4])), uint8_t(num(a[5])),
                               uint8_t(num(a[6])), date(a[7]));
     }},
    {"SKYLAddApptItem", 7,
     [](const Args &a) {
       return SKYLAddApptItem(uint8_t(num(a[0])), uint16_t(num(a[1])), text(a[2]), 0, date(a[3]),
                              uint32_t(num(a[4])), uint32_t(num(a[5])), uint32_t(num(a[6])), 0, 0);
     }},
    {"SKYLAddNoteItem", 4,
     [](const Args &a) {
       return SKYLAddNoteItem(uint8_t(num(a[0])), uint16_t(num(a[1])), text(a[2]), 0,
                              uint8_t(num(a[3])));
     }},
    {"SKYLAddOptionItem", 15,
     [](const Args &a) {
       return SKYLAddOptionItem(uint8_t(num(a[0])), uint32_t(num(a[1])), uint32_t(num(a[2])),
                                uint8_t(num(a[3])), uint8_t(num(a[4])), uint8_t(num(a[5])),
                                uint8_t(num(a[6])), uint8_t(num(a[7])), uint32_t(num(a[8])),
                                uint32_t(num(a[9])), uint8_t(num(a[10])), uint8_t(num(a[11])),
                                uint32_t(num(a[12])), uint8_t(num(a[13])), text(a[14]), 0, 0);
     }},
    {"SKYLAddOccasionItem", 7,
     [](const Args &a) {
       return SKYLAddOccasionItem(uint8_t(num(a[0])), uint16_t(num(a[1])), text(a[2]), 0,
                                  date(a[3]), uint8_t(num(a[4])), uint32_t(num(a[5])),
                                  uint32_t(num(a[6])), 0);
     }},
    {"SKYLAddContactItem", 5,
     [](const Args &a) {
       // The sixth word is optional: the table asks for five and run lets extra words through, so
       // the size is checked here before a[5] is read.
       return SKYLAddContactItem(uint8_t(num(a[0])), uint16_t(num(a[1])), text(a[2]), 0, text(a[3]),
                                 0, text(a[4]), 0, uint8_t(a.size() > 5 ? num(a[5]) : 0));
     }},
    {"SKYLAddScheduleItem", 9,
     [](const Args &a) {
       return SKYLAddScheduleItem(uint8_t(num(a[0])), uint16_t(num(a[1])), text(a[2]), 0,
                                  text(a[3]), 0, uint32_t(num(a[4])), uint8_t(num(a[5])),
                                  text(a[6]), 0, date(a[7]), int32_t(snum(a[8])));
     }},
    {"SKYLAddSoundItem", 3,
     [](const Args &a) {
       std::vector<uint8_t> d = data(a[2]);
       return SKYLAddSoundItem(uint8_t(num(a[0])), uint32_t(num(a[1])), uint32_t(d.size()),
                               d.data());
     }},
    {"SKYLGetChronoItem", 2, get_chrono},
    {"SKYLGetAlarmItem", 2, get_alarm},
    {"SKYLGetApptItem", 2, get_appt},
    {"SKYLGetNoteItem", 2, get_note},
    {"SKYLAddMelody", 1,
     [](const Args &a) {
       std::vector<uint8_t> d = data(a[0]);
       return SKYLAddMelody(uint16_t(d.size()), d.data());
     }},
    {"SKYLReleaseMelody", 0, [](const Args &) { return SKYLReleaseMelody(); }},
    {"SKYLReleaseChrono", 0, [](const Args &) { return SKYLReleaseChrono(); }},
    {"SKYLGetDovelDB", 0, [](const Args &) { return SKYLGetDovelDB(nullptr, nullptr, nullptr); }},
    {"SKYLBeep", 2,
     [](const Args &a) { return SKYLBeep(uint16_t(num(a[0])), uint16_t(num(a[1]))); }},
    {"SKYLCalculateChecksum", 1, checksum},
    {"SKYLVerifyChecksum", 1, verify},
};

// Runs one call; false for an unknown name or too few arguments.
bool run(const Args &words) {
  // Index of the export's name: 0 for a plain call, 2 after "times N". "times 3 SKYLBeep 1 2"
  // gives first 2, times 3 and the arguments 1 and 2.
  size_t first = 0;
  unsigned long times = 1;
  if (words.size() >= 2 && words[0] == "times") {
    times = num(words[1]);
    first = 2;
  }
  // Covers an empty list and a "times N" with no call after it; words[first] below relies on this.
  if (first >= words.size()) return false;
  Args args(words.begin() + long(first) + 1, words.end());
  for (const Call &call : kCalls) {
    if (words[first] != call.name) continue;
    // Only too few words are refused. Surplus words reach the function, which may ignore them.
    if (args.size() < call.args) return false;
    int answer = 0;
    // Lines that the call prints itself appear on every round, but only the last answer is kept.
    // With "times 0" nothing is called and the answer line shows 0.
    for (unsigned long i = 0; i < times; ++i) answer = call.run(args);
    std::printf("%s = %d\n", call.name, answer);
    // Flushed after each call, so the answers so far are not lost if a later call ends the process
    // abnormally.
    std::fflush(stdout);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  // Must come before QApplication, which picks its platform plugin when it is constructed. A
  // platform already set in the environment is kept; otherwise no display is needed.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // Declared after app and therefore destroyed before it; a QObject that is destroyed is taken off
  // the event filter list.
  BoxWatcher watcher;
  app.installEventFilter(&watcher);
  // Starts with one empty call, so that calls.back() is valid for the first word.
  std::vector<Args> calls(1);
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // Only the word "no" selects No; other values mean Yes. As the very last word, "--answer" has
    // no value and is taken as part of the call.
    if (word == "--answer" && i + 1 < argc) {
      g_answer_yes = std::strcmp(argv[++i], "no") != 0;
    } else if (word == "+") {
      // Each "+" opens a new list: "SKYLSendData + SKYLBeep 1 2" becomes two calls, the second
      // with three words.
      calls.emplace_back();
    } else {
      calls.back().push_back(word);
    }
  }
  for (const Args &call : calls) {
    // Empty lists come from a command line without calls or from a "+" at either end or next to
    // another one.
    if (call.empty()) continue;
    if (!run(call)) {
      std::fprintf(stderr, "fyrnhost: unknown call or too few arguments: %s\n", call[0].c_str());
      // The remaining calls are not run, but the earlier ones have already taken effect and
      // printed their answers.
      return 2;
    }
  }
  // Status 0 means that each call was found and made. What the library answered shows only in the
  // output.
  return 0;
}

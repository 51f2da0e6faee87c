// The pages of a generation run and the About box: the Generating page that
// steps through the names of the files, the Done page that lists them.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

// Shows "Making files...\" and then each name in turn, one per interval, and
// closes itself after the last one.
class CGeneratingDlg : public QDialog {
 public:
  CGeneratingDlg(const std::vector<std::string> &names, int interval_ms, QWidget *parent);
  QLabel *current() const { return current_; }  // control 1029

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

 private:
  void OnTimer();
  std::vector<std::string> names_;
  size_t next_ = 0;
  QLabel *current_;
  QTimer timer_;
};

// Lists the files of a finished run with the closing texts and an OK button.
class CDoneDlg : public QDialog {
 public:
  CDoneDlg(const std::vector<std::string> &files, QWidget *parent);
  QLabel *files() const { return files_; }  // control 1030
  QPushButton *ok() const { return ok_; }

 private:
  QLabel *files_;
  QPushButton *ok_;
};

// The program's title, version and an OK button.
class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget *parent);
};

// True for the key that the pages' accelerators take and nothing handles (Esc).
bool wiz_is_dead_key(QKeyEvent *event);

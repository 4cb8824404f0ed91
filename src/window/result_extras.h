#pragma once

#include <QDialog>
#include <QObject>
#include <string>
#include <vector>

#include "session/run_record.h"
#include "session/scan_session.h"

class QLabel;
class QListView;
class QPushButton;

namespace kestrum {

class ChartWindow;
class ResultListModel;

// A second window with one list of the last run: a line above it, notes, the list, a copy button
// and, where lines name files or folders, a button that shows a line's folder in the desktop's
// file manager.
class ListWindow final : public QDialog {
  Q_OBJECT

 public:
  ListWindow(ListReport report, QWidget* owner);

  const ListReport& report() const { return report_; }
  QListView* list() const { return list_; }
  void CopyList();
  // The folder of the chosen line; false when no line is chosen. When no file manager can be
  // started, or it fails, a message box says so.
  bool OpenChosenFolder();

 private:
  void CannotOpen(const QString& folder);

  ListReport report_;
  ResultListModel* model_ = nullptr;
  QListView* list_ = nullptr;
};

// What the result list offers beyond the design, only when asked for: a context menu and a
// double-click for the files of a row's key, the skipped items (also by a click on the status
// label when it counts them), a picture of the run (グラフ), and a tooltip with a row's shares. The
// designed controls keep their texts and places; nothing here shows until the user asks.
class ResultExtras final : public QObject {
  Q_OBJECT

 public:
  ResultExtras(ScanSession& session, QListView* list, QLabel* label, QWidget* owner);

  // Open the windows; false when there is nothing to show (no finished run, or no row).
  bool OpenFileList(int line);
  bool OpenSkipped();
  ChartWindow* OpenChart();  // nullptr when no finished run has rows
  std::vector<ListWindow*> OpenWindows() const;
  std::vector<ChartWindow*> OpenCharts() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowMenu(const QPoint& at);
  bool ShowTip(const QPoint& at, const QPoint& global);
  void Open(ListReport report);

  ScanSession& session_;
  QListView* list_;
  QWidget* viewport_ = nullptr;
  QLabel* label_;
  QWidget* owner_;
};

}  // namespace kestrum

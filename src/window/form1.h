#pragma once

#include <QDialog>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "scan/file_system.h"
#include "scan/tally.h"
#include "scan/walk_host.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QListView;
class QPushButton;
class QTreeView;

namespace kestrum {

class ResultListModel;

// The tool's only window. It owns the tally and the stop flag for the life of the process; the
// scan run and the result display are its procedures, and the walk reaches the window through
// the WalkHost side. A QDialog, because only a dialog gives Enter to the default button.
class Form1 final : public QDialog, private WalkHost {
  Q_OBJECT

 public:
  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  // For tests: runs at every pause of the walk, before pending input is handled.
  void SetPumpHook(std::function<void()> hook) { pump_hook_ = std::move(hook); }
  // The least time between two turns of the event loop during a walk.
  void SetPumpInterval(std::chrono::milliseconds interval) { pump_interval_ = interval; }

  // Esc does not close the window.
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void PlaceControls();
  void SetTabOrder();
  void ConnectHandlers();
  void FillDriveList();
  void ShowDirectory(const QString& path);
  void KeepDirectoryInView();
  QString Dir1Path() const;

  // Event handlers.
  void Form_Load();
  void Drive1_Change();
  void Command1_Click();
  void Command2_Click();
  void Command3_Click(int Index);

  // Procedures.
  void CalcSize();
  void ShowResult();

  // The walk's side.
  bool StopRequested() override { return Stopped; }
  int SubdirsWanted() override;
  void DirectoryEntered(const WalkProgress& progress) override;
  void PumpEvents() override;
  void ItemSkipped(std::string_view path, int error) override;
  void RunEventLoopIfDue();

  QTreeView* Dir1 = nullptr;
  QComboBox* Drive1 = nullptr;
  QListView* List1 = nullptr;
  QCheckBox* Check1 = nullptr;
  QPushButton* Command1 = nullptr;
  QPushButton* Command2 = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* Combo1 = nullptr;
  std::array<QPushButton*, 2> Command3{};
  QLabel* Label1 = nullptr;

  QFileSystemModel* dir_model_ = nullptr;
  ResultListModel* list_model_ = nullptr;
  QString dir_path_;
  int drive_index_ = -1;
  bool follow_directory_ = false;

  Tally tally_;
  bool Stopped = true;
  // Stopped alone cannot tell "idle" from "stop requested, walk still unwinding".
  bool walk_running_ = false;
  bool close_after_walk_ = false;

  std::unique_ptr<FileSystem> file_system_;
  std::string progress_path_;
  RunCounts progress_counts_;
  bool progress_pending_ = false;
  std::chrono::milliseconds pump_interval_{20};
  std::chrono::steady_clock::time_point last_pump_;
  std::function<void()> pump_hook_;
};

}  // namespace kestrum

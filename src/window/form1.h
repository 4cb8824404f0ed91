#pragma once

#include <QDialog>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "scan/file_system.h"
#include "session/scan_session.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QListView;
class QPushButton;
class QTreeView;

namespace kestrum {

class ResultExtras;
class ResultListModel;

// The tool's only window: the controls, and handlers that hand each click to the scan session,
// which reaches the controls back through the ScanView side. A QDialog, because only a dialog
// gives Enter to the default button.
class Form1 final : public QDialog, private ScanView {
  Q_OBJECT

 public:
  explicit Form1(QWidget* parent = nullptr);
  // With another listing than the platform's, as tests give it.
  explicit Form1(std::unique_ptr<FileSystem> file_system, QWidget* parent = nullptr);
  ~Form1() override;

  // For tests: runs at every pause of the walk, before pending input is handled.
  void SetPumpHook(std::function<void()> hook) { session_.SetPauseHook(std::move(hook)); }
  // The least time between two turns of the event loop during a walk.
  void SetPumpInterval(std::chrono::milliseconds interval) { session_.SetPumpInterval(interval); }
  // For tests: every run reads ahead with as many threads as the listing allows, at once.
  void PinWorkersAtMost() { session_.PinWorkersAtMost(); }

  // The result list's context menu, file list, skipped list and tooltips.
  ResultExtras& extras() { return *extras_; }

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
  void ShowDriveOf(const QString& path);
  void KeepDirectoryInView();

  // Event handlers.
  void Form_Load();
  void Drive1_Change();
  void Command1_Click() { session_.RunOrStop(); }
  void Command2_Click() { session_.SortAndShow(); }
  void Command3_Click(int Index) { session_.Copy(Index); }

  // The session's side.
  void SetRunCaption(std::string_view caption) override;
  void SetStatusText(std::string_view text) override;
  void SetStatusTip(std::string_view tip) override;
  void ShowTableLines(std::vector<std::string> lines) override;
  void PutOnClipboard(std::string_view text) override;
  int SubdirsWanted() override;
  SortMode ChosenSortMode() override;
  std::string ChosenDirectory() override;
  void HandlePendingInput() override;
  void CloseWindow() override { close(); }
  void ShowMessage(std::string_view text) override;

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

  std::unique_ptr<FileSystem> file_system_;
  VolumeTableChooser source_chooser_;
  ScanSession session_;
  ResultExtras* extras_ = nullptr;
};

}  // namespace kestrum

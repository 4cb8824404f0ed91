/*
 * Builds the tool's main window and ties it to a ScanSession. The constructor creates the
 * controls, places them from twip coordinates and fills the drive list, then selects the start
 * directory before connecting any handler. Button clicks go to the session, which reaches back
 * through the ScanView overrides: these set the caption, status, table lines and clipboard, and
 * report the checkbox, sort mode and directory. The directory tree and the drive list are kept in
 * step: choosing a drive opens its root, and opening a directory selects its drive without
 * signals. follow_directory_ keeps the chosen directory centred while the model loads, until the
 * user handles the tree.
 */
#include "window/form1.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QTreeView>

#include "results/result_order.h"
#include "results/result_table.h"
#include "scan/root_path.h"
#include "scan/status_text.h"
#include "session/start_directory.h"
#include "session/window_texts.h"
#include "window/drive_list.h"
#include "window/result_extras.h"
#include "window/result_list_model.h"
#include "window/status_label.h"
#include "window/window_fonts.h"

namespace kestrum {
namespace {

// At 96 dots per inch one pixel is 15 twips.
QRect FromTwips(int left, int top, int width, int height) {
  // Integer division drops any remainder: the window's 8490 by 5325 twips become 566 by 355
  // pixels.
  constexpr int kTwipsPerPixel = 15;
  return {left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
          height / kTwipsPerPixel};
}

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The process's current directory. Qt names none past the system's path limit; the core still
// does, and the walk opens it relative to itself.
QString StartDirectory() {
  const QString current = QDir::currentPath();
  // When Qt gives an empty path, this falls back to WorkingDirectory, and to "." when that has
  // none.
  if (!current.isEmpty()) return current;
  return QFile::decodeName(WorkingDirectory().value_or(".").c_str());
}

template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

Form1::Form1(QWidget* parent) : Form1(MakePlatformFileSystem(), parent) {}

// file_system_ is declared before source_chooser_ and session_, so it is set when they take a
// reference to it.
Form1::Form1(std::unique_ptr<FileSystem> file_system, QWidget* parent)
    : QDialog(parent),
      file_system_(std::move(file_system)),
      source_chooser_(*file_system_, true),
      session_(*this, source_chooser_) {
  setWindowTitle(QStringLiteral("Kestrum"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setGeometry(FromTwips(2550, 2520, 8490, 5325));
  // Fixing the size at the geometry just set stops the window from being resized.
  setFixedSize(size());

  dir_path_ = QFile::decodeName(QByteArray::fromStdString(
      ShownStartDirectory("/", QFile::encodeName(StartDirectory()).toStdString(), *file_system_)));
  // Controls must exist before they are placed, ordered or filled. FillDriveList and ShowDirectory
  // run before ConnectHandlers, so setting their initial selections triggers neither Drive1_Change
  // nor ShowDriveOf.
  CreateControls();
  PlaceControls();
  SetTabOrder();
  FillDriveList();
  ShowDirectory(dir_path_);
  ConnectHandlers();
  Form_Load();
  List1->setFocus();
}

Form1::~Form1() = default;

void Form1::CreateControls() {
  dir_model_ = new QFileSystemModel(this);
  dir_model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);  // no hidden ones
  dir_model_->setReadOnly(true);
  // Setting the root path makes the model start loading directories in the background.
  dir_model_->setRootPath(QDir::rootPath());
  Dir1 = Named(new QTreeView(this), "Dir1");
  Dir1->setModel(dir_model_);
  Dir1->setHeaderHidden(true);
  // Every column but the first, the name, is hidden.
  for (int column = 1; column < dir_model_->columnCount(); ++column) Dir1->hideColumn(column);
  Dir1->setEditTriggers(QAbstractItemView::NoEditTriggers);

  Drive1 = Named(new QComboBox(this), "Drive1");

  list_model_ = new ResultListModel(this);
  List1 = Named(new QListView(this), "List1");
  List1->setModel(list_model_);
  List1->setItemDelegate(new WidestLineDelegate(List1));
  List1->setUniformItemSizes(true);
  List1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  List1->setTextElideMode(Qt::ElideNone);
  List1->setFont(ResultListFont());
  // The first table would otherwise wait for the font's glyphs.
  WarmUpFont(List1->font(), FromUtf8(std::string(kTableHeader) + std::string(kTotalLabel) +
                                     "なし0123456789,- abcdefghijklmnopqrstuvwxyz"));

  Check1 = Named(new QCheckBox(QStringLiteral("サブディレクトリも調べる"), this), "Check1");
  Check1->setChecked(true);

  Command1 = Named(new QPushButton(FromUtf8(kRunCaption), this), "Command1");
  Command1->setDefault(true);
  Command2 = Named(new QPushButton(QStringLiteral("ソート"), this), "Command2");

  Label2 = Named(new QLabel(QStringLiteral("表示順ソート方法"), this), "Label2");
  Label2->setFont(SortLabelFont());

  Combo1 = Named(new QComboBox(this), "Combo1");
  for (const SortModeName& names : kSortModes) Combo1->addItem(FromUtf8(names.caption));
  // No sort mode is chosen until Form_Load picks the first one.
  Combo1->setCurrentIndex(-1);

  Command3[0] = Named(new QPushButton(QStringLiteral("コピー"), this), "Command3(0)");
  Command3[1] = Named(new QPushButton(QStringLiteral("CSV形式コピー"), this), "Command3(1)");

  Label1 = Named(new StatusLabel(this), "Label1");
  for (QLabel* label : {Label1, Label2}) {
    // Both labels share this plain-text, top-left setup.
    label->setTextFormat(Qt::PlainText);  // a path may hold "<"
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  // The warm-up text is built from the same strings the status label later shows.
  WarmUpFont(Label1->font(),
             FromUtf8(std::string(kStopCaption) + ProgressText("/", {}) + RunSummary(true, 1, {}) +
                      std::string(kStatusFinished) + "0123456789,"));
}

void Form1::PlaceControls() {
  Dir1->setGeometry(FromTwips(120, 120, 3615, 3030));
  Drive1->setGeometry(FromTwips(120, 3240, 3615, 300));
  List1->setGeometry(FromTwips(3840, 120, 4575, 3480));
  Check1->setGeometry(FromTwips(120, 3720, 2415, 255));
  Command1->setGeometry(FromTwips(5160, 3720, 1455, 375));
  Command2->setGeometry(FromTwips(6840, 3720, 1455, 375));
  Label2->setGeometry(FromTwips(120, 4200, 1935, 255));
  Combo1->setGeometry(FromTwips(2280, 4200, 2775, 300));
  Command3[0]->setGeometry(FromTwips(5160, 4200, 1455, 375));
  Command3[1]->setGeometry(FromTwips(6840, 4200, 1455, 375));
  Label1->setGeometry(FromTwips(120, 4680, 8295, 615));
}

void Form1::SetTabOrder() {
  QWidget* const order[] = {List1,  Drive1,   Dir1,        Command1,   Combo1,
                            Check1, Command2, Command3[0], Command3[1]};
  // Each widget is chained to the next: nine widgets take eight calls, starting from List1.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

void Form1::ConnectHandlers() {
  connect(Drive1, &QComboBox::currentIndexChanged, this, [this] { Drive1_Change(); });
  connect(Dir1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // An invalid index is ignored. Otherwise the path is recorded and the drive list moves
            // to its volume.
            if (!current.isValid()) return;
            dir_path_ = dir_model_->filePath(current);
            ShowDriveOf(dir_path_);
          });
  // The tree fills in the background: keep the chosen directory in view while it does.
  connect(dir_model_, &QAbstractItemModel::rowsInserted, this, [this] { KeepDirectoryInView(); });
  connect(dir_model_, &QAbstractItemModel::layoutChanged, this, [this] { KeepDirectoryInView(); });
  // Any use of the scroll bar by the user stops the tree following the chosen directory.
  connect(Dir1->verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this] { follow_directory_ = false; });
  // This is made here, after List1 and Label1 exist.
  extras_ = new ResultExtras(session_, List1, Label1, this);
  // Mouse and wheel events reach the viewport and key events reach the tree, so both are watched.
  Dir1->installEventFilter(this);
  Dir1->viewport()->installEventFilter(this);
  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
  connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
  for (int index = 0; index < static_cast<int>(Command3.size()); ++index) {
    connect(Command3[index], &QPushButton::clicked, this, [this, index] { Command3_Click(index); });
  }
}

void Form1::FillDriveList() {
  QStringList roots = DriveRoots(MountedVolumes());
  const QString current_drive = QStorageInfo(dir_path_).rootPath();
  // The current directory's root is added when the filter left it out, and the list is sorted
  // again to keep its order.
  if (!current_drive.isEmpty() && !roots.contains(current_drive)) {
    roots.push_back(current_drive);
    roots.sort();
  }
  Drive1->addItems(roots);
  // This is -1 when the current drive is not in the list, which leaves the box without a
  // selection.
  drive_index_ = static_cast<int>(roots.indexOf(current_drive));
  Drive1->setCurrentIndex(drive_index_);
}

// The drive list names the volume of the directory that the user has opened, and the directory
// stays where the user put it.
void Form1::ShowDriveOf(const QString& path) {
  QStringList drives;
  for (int i = 0; i < Drive1->count(); ++i) drives << Drive1->itemText(i);
  const QString drive = DriveOf(path, drives, MountedVolumes());
  // An empty result leaves the drive list as it is.
  if (drive.isEmpty()) return;
  // Blocking signals keeps the insertion and selection below from running Drive1_Change, which
  // would move the tree to the drive's root.
  const QSignalBlocker blocker(Drive1);
  if (!drives.contains(drive)) {
    drives << drive;
    drives.sort();
    // The items are kept sorted, so the position in the sorted copy is the right place to insert.
    Drive1->insertItem(static_cast<int>(drives.indexOf(drive)), drive);
  }
  // drive_index_ remembers the last good drive, which Drive1_Change restores when a drive cannot
  // be opened.
  drive_index_ = Drive1->findText(drive);
  Drive1->setCurrentIndex(drive_index_);
}

void Form1::ShowDirectory(const QString& path) {
  dir_path_ = path;
  const QModelIndex index = dir_model_->index(path);
  if (!index.isValid()) return;  // gone since: the path stands
  Dir1->setCurrentIndex(index);
  Dir1->expand(index);
  // Following restarts on every programmatic choice until the user handles the tree.
  follow_directory_ = true;
  KeepDirectoryInView();
}

void Form1::KeepDirectoryInView() {
  if (follow_directory_ && Dir1->currentIndex().isValid()) {
    Dir1->scrollTo(Dir1->currentIndex(), QAbstractItemView::PositionAtCenter);
  }
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  // Once the user takes the tree over, it no longer jumps back to the chosen directory.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
      follow_directory_ = false;
      break;
    default:
      break;
  }
  // The event is not consumed; it only stops the tree following.
  return QDialog::eventFilter(watched, event);
}

// The window closes only when the session allows it.
void Form1::closeEvent(QCloseEvent* event) { event->setAccepted(session_.CloseRequested()); }

void Form1::Form_Load() { Combo1->setCurrentIndex(0); }

void Form1::Drive1_Change() {
  const QString drive = Drive1->currentText();
  const QFileInfo info(drive);
  // An unreadable drive restores the previous selection with signals blocked, so this handler does
  // not run again. The drive is then named in a warning.
  if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
    {
      const QSignalBlocker blocker(Drive1);
      Drive1->setCurrentIndex(drive_index_);
    }
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    QString::fromUtf8(kUnreadableDriveMessage.data(),
                                      static_cast<qsizetype>(kUnreadableDriveMessage.size())),
                    QMessageBox::Ok, this);
    box.setInformativeText(drive);
    box.exec();
    return;
  }
  // The new index becomes the one to restore after a later failed choice.
  drive_index_ = Drive1->currentIndex();
  ShowDirectory(drive);
}

void Form1::SetRunCaption(std::string_view caption) { Command1->setText(FromUtf8(caption)); }

void Form1::SetStatusText(std::string_view text) { Label1->setText(FromUtf8(text)); }
void Form1::SetStatusTip(std::string_view tip) { Label1->setToolTip(FromUtf8(tip)); }

void Form1::ShowTableLines(std::vector<std::string> lines) {
  // Hiding the list would hand its focus on; it gets it back.
  const bool had_focus = List1->hasFocus();
  List1->hide();
  list_model_->SetLines(std::move(lines));
  List1->show();
  if (had_focus) List1->setFocus();
}

void Form1::PutOnClipboard(std::string_view text) {
  QGuiApplication::clipboard()->setText(FromUtf8(text));
}

int Form1::SubdirsWanted() {
  switch (Check1->checkState()) {
    case Qt::Checked:
      return 1;
    case Qt::PartiallyChecked:
      // A partly checked box gives 2, a checked one 1 and an unchecked one 0.
      return 2;
    case Qt::Unchecked:
      break;
  }
  return 0;
}

SortMode Form1::ChosenSortMode() {
  // With no item chosen the index is -1, and the first sort mode is used.
  return kSortModes[static_cast<std::size_t>(std::max(0, Combo1->currentIndex()))].mode;
}

// The path is handed to the core in the file system's byte encoding.
std::string Form1::ChosenDirectory() { return QFile::encodeName(dir_path_).toStdString(); }

// The session calls this during a walk so that clicks waiting in the queue are handled.
void Form1::HandlePendingInput() { QCoreApplication::processEvents(); }

void Form1::ShowMessage(std::string_view text) {
  // The warning is modal and bears the window's title.
  QMessageBox box(QMessageBox::Warning, windowTitle(), FromUtf8(text), QMessageBox::Ok, this);
  box.exec();
}

}  // namespace kestrum

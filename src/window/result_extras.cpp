/*
 * Shows what the result list offers beyond its own rows: a second window for one report, and the
 * menu, double-click, tooltip and label click that lead to it. A ListWindow holds one ListReport
 * from ScanSession and shows its summary, notes and lines. It copies the report's tab-separated
 * text and hands the folder of the current line to xdg-open. ResultExtras is an event filter on
 * the list's viewport, the status label and the main window. It asks the session what can be shown
 * and opens ListWindow and ChartWindow as direct children of the main window. OpenWindows and
 * OpenCharts find them again that way, so hiding the main window can close them.
 */
#include "window/result_extras.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "session/window_texts.h"
#include "window/chart_window.h"
#include "window/result_list_model.h"
#include "window/window_fonts.h"

namespace kestrum {
namespace {

// The length is passed explicitly, so a string_view that is not nul-terminated, or holds a nul,
// converts exactly its size bytes.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

ListWindow::ListWindow(ListReport report, QWidget* owner)
    : QDialog(owner, Qt::Window), report_(std::move(report)) {
  // The window deletes itself when closed; no caller keeps or frees it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(FromUtf8(report_.title));
  auto* layout = new QVBoxLayout(this);
  auto* summary = new QLabel(FromUtf8(report_.summary), this);
  summary->setObjectName(QStringLiteral("summary"));
  // Plain text, so a path holding '<' or '&' is shown as it is and not taken for rich text.
  summary->setTextFormat(Qt::PlainText);
  summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(summary);
  for (const std::string& note : report_.notes) {
    auto* label = new QLabel(FromUtf8(note), this);
    label->setObjectName(QStringLiteral("note"));
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
  }
  model_ = new ResultListModel(this);
  // report_.lines is an lvalue, so the model gets its own copy and report_ keeps its lines.
  model_->SetLines(report_.lines);
  list_ = new QListView(this);
  list_->setObjectName(QStringLiteral("list"));
  list_->setModel(model_);
  // With uniform sizes the view measures one item and uses that size for every row.
  list_->setUniformItemSizes(true);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Long lines lose their middle, so both the start and the end stay readable.
  list_->setTextElideMode(Qt::ElideMiddle);
  list_->setFont(ResultListFont());
  layout->addWidget(list_);

  auto* buttons = new QHBoxLayout;
  auto* copy = new QPushButton(FromUtf8(kListCopyCaption), this);
  copy->setObjectName(QStringLiteral("copy"));
  connect(copy, &QPushButton::clicked, this, [this] { CopyList(); });
  buttons->addWidget(copy);
  auto* open = new QPushButton(FromUtf8(kOpenFolderCaption), this);
  open->setObjectName(QStringLiteral("open"));
  // The button starts disabled; the currentChanged connection below enables it once a valid line
  // is current.
  open->setEnabled(false);
  connect(open, &QPushButton::clicked, this, [this] { OpenChosenFolder(); });
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, open,
          [open](const QModelIndex& current) { open->setEnabled(current.isValid()); });
  // A double-click opens the current line's folder too; OpenChosenFolder reads the current index,
  // not the clicked one.
  connect(list_, &QListView::doubleClicked, this, [this] { OpenChosenFolder(); });
  buttons->addWidget(open);
  buttons->addStretch();
  layout->addLayout(buttons);
  resize(720, 420);
}

// The clipboard gets report_.tsv, the tab-separated form, not the lines as shown.
void ListWindow::CopyList() { QGuiApplication::clipboard()->setText(FromUtf8(report_.tsv)); }

bool ListWindow::OpenChosenFolder() {
  const int row = list_->currentIndex().row();
  // The row is -1 when no line is current. The report can have fewer folders than lines, so the
  // row is checked against folders: with 5 lines and 3 folders, row 4 returns false.
  if (row < 0 || static_cast<std::size_t>(row) >= report_.folders.size()) return false;
  const QString folder = FromUtf8(report_.folders[static_cast<std::size_t>(row)]);
  // The desktop's file manager, whatever it is. The opener hands the folder on and ends; its
  // exit code tells whether anything could show it. Nothing waits for it.
  auto* opener = new QProcess(QCoreApplication::instance());
  // Once the opener ends, it is deleted later through the event loop.
  connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
  // A process that fails to start never emits finished, so that case has to delete the opener
  // here.
  connect(opener, &QProcess::errorOccurred, opener, [opener](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) opener->deleteLater();
  });
  // Connected to this, not the opener, so the message box disappears with the window if the window
  // closes first.
  connect(opener, &QProcess::errorOccurred, this, [this, folder](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) CannotOpen(folder);
  });
  // A crash or a non-zero exit code both count as failing to show the folder.
  connect(opener, &QProcess::finished, this, [this, folder](int code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || code != 0) CannotOpen(folder);
  });
  // The folder goes as one argument without a shell, so spaces in the path need no quoting.
  opener->start(QStringLiteral("xdg-open"), {folder});
  // True means only that an opener was started; any failure is reported later by the handlers
  // above.
  return true;
}

void ListWindow::CannotOpen(const QString& folder) {
  auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                              FromUtf8(kNoFolderOpenerMessage) + folder, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // open() shows the box window-modal and returns at once; the box deletes itself when closed.
  box->open();
}

ResultExtras::ResultExtras(ScanSession& session, QListView* list, QLabel* label, QWidget* owner)
    : QObject(owner), session_(session), list_(list), label_(label), owner_(owner) {
  // With a custom policy, the list emits customContextMenuRequested with the position in viewport
  // coordinates; ShowMenu uses both indexAt and mapToGlobal on that point.
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowMenu(at); });
  connect(list_, &QListView::doubleClicked, this,
          [this](const QModelIndex& index) { OpenFileList(index.row()); });
  viewport_ = list_->viewport();
  // An item view gets tooltip events on its viewport, not on the list widget itself, so the filter
  // goes there.
  viewport_->installEventFilter(this);
  label_->installEventFilter(this);
  // The main window is watched for its Hide event, so the second windows can be closed along with
  // it.
  owner_->installEventFilter(this);
}

void ResultExtras::ShowMenu(const QPoint& at) {
  // indexAt gives -1 below the last row; the file-list action is then shown disabled.
  const int line = list_->indexAt(at).row();
  QMenu menu(list_);
  QAction* files = menu.addAction(FromUtf8(kFileListCaption));
  files->setEnabled(line >= 0 && session_.CanListFilesAt(static_cast<std::size_t>(line)));
  QAction* skipped = menu.addAction(FromUtf8(kSkippedListCaption));
  skipped->setEnabled(session_.CanListSkipped());
  QAction* chart = menu.addAction(FromUtf8(kChartCaption));
  chart->setEnabled(session_.CanShowChart());
  // The row is captured by value, so the action opens the row under the mouse when the menu was
  // asked for.
  connect(files, &QAction::triggered, this, [this, line] { OpenFileList(line); });
  connect(skipped, &QAction::triggered, this, [this] { OpenSkipped(); });
  connect(chart, &QAction::triggered, this, [this] { OpenChart(); });
  // exec blocks until an action is chosen or the menu is dismissed; the menu and its actions are
  // then destroyed.
  menu.exec(list_->viewport()->mapToGlobal(at));
}

bool ResultExtras::OpenFileList(int line) {
  if (line < 0) return false;
  auto report = session_.FileListAt(static_cast<std::size_t>(line));
  // The session returns nothing when the row has no file list; nothing opens then.
  if (!report) return false;
  Open(std::move(*report));
  return true;
}

bool ResultExtras::OpenSkipped() {
  auto report = session_.SkippedItems();
  if (!report) return false;
  Open(std::move(*report));
  return true;
}

ChartWindow* ResultExtras::OpenChart() {
  if (!session_.CanShowChart()) return nullptr;
  // owner_ is the parent, which makes the chart a direct child that OpenCharts can find.
  auto* window = new ChartWindow(session_.shown().rows, owner_);
  window->show();
  window->raise();
  return window;
}

std::vector<ChartWindow*> ResultExtras::OpenCharts() const {
  std::vector<ChartWindow*> windows;
  // Only windows opened with owner_ as parent count, and hidden ones are left out.
  for (ChartWindow* window : owner_->findChildren<ChartWindow*>(Qt::FindDirectChildrenOnly)) {
    if (window->isVisible()) windows.push_back(window);
  }
  return windows;
}

void ResultExtras::Open(ListReport report) {
  // Each call makes a new window, so several lists can be open at once.
  auto* window = new ListWindow(std::move(report), owner_);
  window->show();
  window->raise();
}

std::vector<ListWindow*> ResultExtras::OpenWindows() const {
  std::vector<ListWindow*> windows;
  for (ListWindow* window : owner_->findChildren<ListWindow*>(Qt::FindDirectChildrenOnly)) {
    if (window->isVisible()) windows.push_back(window);
  }
  return windows;
}

bool ResultExtras::ShowTip(const QPoint& at, const QPoint& global) {
  const int line = list_->indexAt(at).row();
  const std::string tip =
      line < 0 ? std::string() : session_.RowTipAt(static_cast<std::size_t>(line));
  // An empty tip also hides any tip already showing, so moving from a row to empty space takes the
  // old tip down.
  if (tip.empty()) {
    QToolTip::hideText();
    return false;
  }
  QToolTip::showText(global, FromUtf8(tip), list_->viewport());
  return true;
}

bool ResultExtras::eventFilter(QObject* watched, QEvent* event) {
  // Compared by the address kept at the start: a list being destroyed still sends events here.
  if (watched == viewport_ && event->type() == QEvent::ToolTip) {
    // For a ToolTip event the event object is a QHelpEvent; pos is in viewport coordinates, as
    // indexAt expects.
    const auto* help = static_cast<QHelpEvent*>(event);
    ShowTip(help->pos(), help->globalPos());
    // The event is consumed even when no tip is shown, so the view never shows a tooltip of its
    // own.
    return true;
  }
  if (watched == label_ && event->type() == QEvent::MouseButtonRelease &&
      session_.LabelCountsSkipped()) {
    OpenSkipped();
    return true;
  }
  // The second windows go with the main window, so closing it still ends the tool.
  if (watched == owner_ && event->type() == QEvent::Hide && !event->spontaneous()) {
    // Closing a ListWindow also deletes it, because of WA_DeleteOnClose.
    for (ListWindow* window : OpenWindows()) window->close();
    for (ChartWindow* window : OpenCharts()) window->close();
  }
  // Every event goes on to normal handling unless a branch above returned.
  return QObject::eventFilter(watched, event);
}

}  // namespace kestrum

// The recordings list (fill, choose, delete), the export folder tree and the export itself.
#include "tavrel/dialog/TavrelDlg.h"

#include "foundation/Log.h"
#include "foundation/Util.h"
#include "foundation/Profiler.h"
#include "foundation/Report.h"
#include "platform/Files.h"
#include "playback/VideoConverter.h"
#include "tavrel/dialog/Controls.h"
#include "tavrel/dialog/FullScreen.h"
#include "tavrel/dialog/MessageBox.h"
#include "tavrel/dialog/Pictures.h"

#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <cstdlib>

using namespace dialog;

namespace {
// OnTreeItemExpanded reads the item's folder only while its first child carries kPlaceholderItem;
// real folders carry kFolderItem.
constexpr int kFolderItem = 1;      // item data of a real folder
constexpr int kPlaceholderItem = 0; // item data of "searching..."
// These roles keep the picture numbers SetTreePictures was given, next to the icon it builds from
// them.
constexpr int kPictureRole = Qt::UserRole + 1;
constexpr int kSelectedPictureRole = Qt::UserRole + 2;
// GetTreeViewItemPath reads this role only at the top of an item's chain of parents.
constexpr int kPathRole = Qt::UserRole + 3; // a top-level item's whole path, ending in "\\"
// Milliseconds a folder listing may take before the expanded item switches to the busy picture.
constexpr int64_t kBusyAfterMs = 1000;
constexpr char kProtectedMark[] = "\u2691 "; // a flag

// The casts hold only while the controls created under these ids are a QListWidget and a
// QTreeWidget.
QListWidget* List(const CTavrelDlg& dlg) { return static_cast<QListWidget*>(dlg.Control(Ctl::RecordingsList)); }
QTreeWidget* Tree(const CTavrelDlg& dlg) { return static_cast<QTreeWidget*>(dlg.Control(Ctl::FolderTree)); }
} // namespace

// Answers the current row only when that row is selected and still indexes entries; otherwise it
// answers -1.
int CTavrelDlg::SelectedLine() const
{
    QListWidget* list = List(*this);
    const int line = list->currentRow();
    return (line >= 0 && list->currentItem() && list->currentItem()->isSelected() &&
            line < static_cast<int>(entries.size()))
               ? line
               : -1;
}

bool CTavrelDlg::FillRecordingsList()
{
    // The folder is listed into a local vector, so a failed listing leaves entries and the rows as
    // they were.
    std::vector<FileInfo> found;
    if (!Recordings::Fill(VideoFolder(), found)) {
        // Without recordings, a pending choice to play or to export ends here.
        listMode = 0;
        ShowMessageBox(this, {"No captured video files found", "No files", MessageButtons::Ok, MessageIcon::Information});
        return false;
    }
    // previousPage is taken before ShowPage changes currentPage, so OK and Cancel return to the
    // page that opened the list.
    previousPage = currentPage;
    QListWidget* list = List(*this);
    list->clear();
    entries = std::move(found);
    // Rows are added in the order of entries, so a row number is also an index into entries, which
    // SelectedLine and the delete rely on.
    for (const FileInfo& entry : entries) {
        // A protected recording carries a flag, in bold: kept out of reach of storage cleaning.
        auto* item = new QListWidgetItem(QString::fromStdString((entry.isProtected ? kProtectedMark : "") + entry.Text()), list);
        if (entry.isProtected) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
    }
    // The newest recording, the one a driver most often wants, is chosen and in view.
    list->setCurrentRow(list->count() - 1);
    list->scrollToItem(list->currentItem());
    ShowPage(Page::RecordingsList);
    SetFocusSafe(Ctl::Ok);
    return true;
}

void CTavrelDlg::OnListOk()
{
    const int line = SelectedLine();
    // With no selection, OK on the question stays on the list and Cancel leaves it.
    if (line < 0) {
        if (ShowMessageBox(this, {"Select record first", "No record", MessageButtons::OkCancel,
                                  MessageIcon::Information}) == MessageAnswer::Cancel) {
            ShowPage(previousPage);
        }
        return;
    }
    // Mode 1 plays the chosen recording, mode 2 goes on to the folder tree with the span already
    // marked, and mode 0 only closes the list.
    switch (listMode) {
    case 1: {
        listMode = 0;
        ShowPage(Page::FrameOnly);
        double start = 0, end = 0;
        // A copy: the list may change while the movie's loop runs.
        const std::string names = entries[line].names;
        // RunMovie runs a nested loop and hands back the span marked during playback.
        RunMovie(names, start, end);
        selectionStart = start;
        selectionEnd = end;
        // A span such as 12.0 to 30.5 s moves on to the folder tree with listMode 2; an empty span
        // shows the list again in mode 1, so another recording can be played.
        if (selectionStart < selectionEnd) {
            listMode = 2;
            ShowPage(Page::FolderTree);
        } else {
            listMode = 1;
            ShowPage(Page::RecordingsList);
        }
        break;
    }
    case 2:
        ShowPage(Page::FolderTree);
        break;
    default:
        ShowPage(previousPage);
        break;
    }
}

void CTavrelDlg::OnListCancel() { ShowPage(previousPage); }

void CTavrelDlg::OnBnClickedButtonDelete()
{
    const int line = SelectedLine();
    if (line < 0) {
        ShowMessageBox(this, {"Select record to delete", "No record", MessageButtons::Ok, MessageIcon::Information});
        return;
    }
    // The question names the recording and leaves its line in view.
    QListWidget* shown = List(*this);
    // clearTop and clearBottom are the global y of the row's first and last pixel: a row whose top
    // is at 200 and which is 40 px high gives 200 to 239.
    const QRect lineRect = shown->visualItemRect(shown->item(line));
    const QPoint lineTop = shown->viewport()->mapToGlobal(lineRect.topLeft());
    MessageRequest question{"Delete the recording " + entries[line].Text() + "?", "Confirm",
                            MessageButtons::OkCancel, MessageIcon::Question};
    question.clearTop = lineTop.y();
    question.clearBottom = lineTop.y() + lineRect.height() - 1;
    const MessageAnswer answer = ShowMessageBox(this, question);
    if (answer == MessageAnswer::Cancel) {
        return;
    }
    // A failed deletion is logged; the entry leaves the list anyway and comes back next time.
    Recordings::Delete(entries[line]);
    // The entry and its row are removed at the same index, so the two stay aligned.
    entries.erase(entries.begin() + line);
    QListWidget* list = List(*this);
    delete list->takeItem(line);
    // Once the last entry is deleted, the page closes as Cancel would close it.
    if (entries.empty()) {
        OnListCancel();
        return;
    }
    // The same row now holds the next recording. Deleting the last row instead leaves the new last
    // row current; deleting row 4 of 5 leaves row 3.
    list->setCurrentRow(std::min(line, list->count() - 1));
}

// ---------------------------------------------------------------------------------------------
// Folder tree

QTreeWidgetItem* CTavrelDlg::TreeRoot() const
{
    QTreeWidget* tree = Tree(*this);
    // TreeStartFolders puts rootFolder last, so the last top-level item is the root; an empty tree
    // answers null.
    return tree->topLevelItemCount() > 0 ? tree->topLevelItem(tree->topLevelItemCount() - 1) : nullptr;
}

void CTavrelDlg::SetTreePictures(QTreeWidgetItem* item, int picture, int selectedPicture)
{
    // Both pictures are drawn at the tree's icon height; the Selected pixmap is the one shown
    // while the item is selected.
    const int side = Tree(*this)->iconSize().height();
    QIcon icon;
    icon.addPixmap(Pictures::TreePicture(picture, side), QIcon::Normal);
    icon.addPixmap(Pictures::TreePicture(selectedPicture, side), QIcon::Selected);
    item->setIcon(0, icon);
    item->setData(0, kPictureRole, picture);
    item->setData(0, kSelectedPictureRole, selectedPicture);
}

namespace {

// A name starting with a dot counts as hidden; the empty name does not.
bool Hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// The folders below folder (a path ending in "\\"), without hidden ones, sorted.
QStringList VisibleFolders(const std::string& folder)
{
    std::vector<std::string> found;
    QStringList names;
    // The "*" listing holds every name; ".", "..", hidden names and anything that is not a folder
    // are dropped below.
    platform::FindFiles(folder + "*", found);
    for (const std::string& name : found) {
        if (name != "." && name != ".." && !Hidden(name) && platform::DirectoryExists(folder + name)) {
            names.append(QString::fromStdString(name));
        }
    }
    std::sort(names.begin(), names.end()); // by UTF-16 code units
    return names;
}

} // namespace

std::vector<std::pair<std::string, std::string>> TreeStartFolders(const std::string& rootFolder,
                                                                  const std::string& user,
                                                                  const std::string& homeFolder)
{
    std::vector<std::pair<std::string, std::string>> starts;
    // Each visible folder inside folder becomes a start entry whose path is folder + name + "\\".
    const auto addDrives = [&starts](const std::string& folder) {
        for (const QString& name : VisibleFolders(folder)) {
            starts.push_back({name.toStdString(), folder + name.toStdString() + "\\"});
        }
    };
    // Removable drives: mounted in /media, in its folder of the user, or in /run/media/<user>.
    const std::string media = rootFolder + "media\\";
    for (const QString& name : VisibleFolders(media)) {
        // The user's own folder under media is skipped here, because the drives inside it are
        // added on their own below.
        if (name.toStdString() != user) {
            starts.push_back({name.toStdString(), media + name.toStdString() + "\\"});
        }
    }
    // Without a user name, neither folder of the user is searched.
    if (!user.empty()) {
        addDrives(media + user + "\\");
        addDrives(rootFolder + "run\\media\\" + user + "\\");
    }
    // The home folder is listed only if it exists; the caller supplies its trailing separator.
    if (!homeFolder.empty() && platform::DirectoryExists(homeFolder)) {
        starts.push_back({"Home", homeFolder});
    }
    // The root always comes last, which TreeRoot relies on.
    starts.push_back({"\\", rootFolder});
    return starts;
}

void CTavrelDlg::InsertTreeRoot()
{
    QTreeWidget* tree = Tree(*this);
    tree->clear();
    const char* home = std::getenv("HOME");
    const char* user = std::getenv("USER");
    std::string homeFolder = home && *home ? std::string(home) + "\\" : "";
    std::replace(homeFolder.begin(), homeFolder.end(), '/', '\\');
    for (const auto& [text, path] : TreeStartFolders("\\", user ? user : "", homeFolder)) {
        auto* item = new QTreeWidgetItem(tree, QStringList(QString::fromStdString(text)));
        SetTreePictures(item, Pictures::kFolder, Pictures::kOpenFolder);
        item->setData(0, Qt::UserRole, kFolderItem);
        item->setData(0, kPathRole, QString::fromStdString(path));
        // The placeholder child gives every folder an expander before its content has been read.
        CreateDummyTreeViewItem(item);
    }
}

QTreeWidgetItem* CTavrelDlg::CreateDummyTreeViewItem(QTreeWidgetItem* item)
{
    if (!REPORT_ASSERT(item)) {
        return nullptr;
    }
    auto* dummy = new QTreeWidgetItem(item, QStringList(QStringLiteral("searching...")));
    SetTreePictures(dummy, Pictures::kBusy, Pictures::kBusy);
    dummy->setData(0, Qt::UserRole, kPlaceholderItem);
    return dummy;
}

std::string CTavrelDlg::GetTreeViewItemPath(QTreeWidgetItem* item) const
{
    std::string path;
    // Walks up to the top-level item. An item "b" under "a" under a top item with path
    // "\\media\\X\\" yields "\\media\\X\\a\\b\\".
    for (QTreeWidgetItem* current = item; current; current = current->parent()) {
        if (!current->parent()) {
            return current->data(0, kPathRole).toString().toStdString() + path;
        }
        path = current->text(0).toStdString() + "\\" + path;
    }
    // Only a null item reaches here, giving an empty path, which OnTreeOk takes as no folder
    // chosen.
    return path;
}

void CTavrelDlg::OnTreeItemExpanded(QTreeWidgetItem* item)
{
    if (item->childCount() == 0 || item->child(0)->data(0, Qt::UserRole).toInt() != kPlaceholderItem) {
        return; // filled already
    }
    const int64_t start = Profiler::GetTickMs();
    const std::string path = GetTreeViewItemPath(item);
    QTreeWidget* tree = Tree(*this);
    bool busy = false;
    std::vector<std::string> found;
    QStringList names;
    platform::FindFiles(path + "*", found);
    for (const std::string& name : found) {
        // The elapsed time is checked inside the filter loop, so a slow listing turns the item
        // busy part way through.
        if (!busy && Profiler::GetTickMs() - start > kBusyAfterMs) {
            SetTreePictures(item, Pictures::kBusy, Pictures::kBusy);
            // repaint paints at once, because the UI thread stays in this loop until the listing
            // ends.
            tree->viewport()->repaint();
            busy = true;
        }
        if (name != "." && name != ".." && !Hidden(name) && platform::DirectoryExists(path + name)) {
            names.append(QString::fromStdString(name));
        }
    }
    std::sort(names.begin(), names.end()); // by UTF-16 code units
    tree->setUpdatesEnabled(false);
    for (const QString& name : names) {
        auto* child = new QTreeWidgetItem(item, QStringList(name));
        SetTreePictures(child, Pictures::kFolder, Pictures::kOpenFolder);
        child->setData(0, Qt::UserRole, kFolderItem);
        CreateDummyTreeViewItem(child);
    }
    // New children are appended after the placeholder, so child 0 is still the placeholder being
    // removed.
    delete item->takeChild(0);
    tree->setUpdatesEnabled(true);
    if (busy) {
        // The folder pictures come back only if the busy ones were set.
        SetTreePictures(item, Pictures::kFolder, Pictures::kOpenFolder);
    }
}

void CTavrelDlg::OnTreeItemCollapsed(QTreeWidgetItem* item)
{
    // Collapsing drops the children and puts a placeholder back, so the next expansion reads the
    // folder again.
    qDeleteAll(item->takeChildren());
    CreateDummyTreeViewItem(item);
}

// ---------------------------------------------------------------------------------------------
// Export

namespace {

// What the export worker reports to the UI thread.
struct ExportShare {
    // Atomic because the export worker writes it while the UI thread's timer reads it.
    std::atomic<int> percent{0};
};

// The outcome as the driver reads it on the message page, with the paths as the system writes them.
std::string ExportResultText(const ConvertOutcome& outcome)
{
    if (outcome.complete) {
        const std::string path = platform::NativePath(outcome.outputPath);
        std::error_code error;
        // The error_code form does not throw: an unreadable size shows as 0 MB.
        const uintmax_t bytes = std::filesystem::file_size(path, error);
        const double megabytes = error ? 0.0 : static_cast<double>(bytes) / (1024.0 * 1024.0);
        return Util::Format("Exported %.1f s to %s (%.0f MB)", outcome.seconds, path.c_str(), megabytes);
    }
    // A cancellation has a text of its own; an empty error points to the log instead.
    std::string reason = outcome.error.empty() ? "see log.txt" : outcome.error;
    if (reason == "cancelled") {
        return "Export cancelled; nothing was kept.";
    }
    std::replace(reason.begin(), reason.end(), '\\', '/');
    return "Export failed: " + reason + ". Nothing was kept.";
}

} // namespace

void CTavrelDlg::ExportProgress(void* context, float fraction)
{
    // A fraction of 0.427 is truncated to 42 percent.
    static_cast<ExportShare*>(context)->percent.store(static_cast<int>(fraction * 100));
}

void CTavrelDlg::RunExport(const std::string& names, const std::string& folder)
{
    auto* bar = static_cast<QProgressBar*>(Control(Ctl::ExportProgress));
    bar->setValue(0);
    ShowPage(Page::Converting);
    // The flag is cleared before the worker starts, so an earlier F2 cannot stop this export.
    exportCancel.store(false);
    ExportShare share;
    const double start = selectionStart;
    const double end = selectionEnd;
    // The lambda takes share, names, folder and exportCancel by reference; that holds because
    // RunExport waits in work.get before returning.
    std::future<ConvertOutcome> work = std::async(std::launch::async, [&, start, end] {
        return ConvertVideos(names, folder, &CTavrelDlg::ExportProgress, &share, start, end, &exportCancel);
    });
    QEventLoop loop;
    QTimer tick;
    // Every 50 ms the bar takes the worker's percent, and the loop ends once the future is ready;
    // the nested loop keeps F2 reaching OnBnClickedCancel meanwhile.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        bar->setValue(share.percent.load());
        if (work.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            loop.quit();
        }
    });
    tick.start(50);
    // loop.quit ends exec with 0, so a non-zero answer comes from elsewhere.
    if (loop.exec() != 0) {
        exportCancel.store(true); // the application is ending: the export stops at its next report
    }
    // get blocks until the worker returns; after a cancel, that happens at the worker's next
    // progress report.
    const ConvertOutcome outcome = work.get();
    // The bar shows the final percent, which the last tick may have missed.
    bar->setValue(share.percent.load());
    if (!outcome.complete && !outcome.outputPath.empty()) {
        platform::DeleteFile(outcome.outputPath); // a partial file is no export
    }
    const std::string text = ExportResultText(outcome);
    Log::Write(outcome.complete ? Log::Info : Log::Warning, text);
    static_cast<QLabel*>(Control(Ctl::MessageText))->setText(QString::fromStdString(text));
    ShowPage(Page::Message);
}

void CTavrelDlg::OnTreeOk()
{
    if (listMode != 2) {
        listMode = 0;
        ShowPage(previousPage);
        return;
    }
    const int line = SelectedLine();
    if (line < 0) {
        if (ShowMessageBox(this, {"Select record first", "No record", MessageButtons::OkCancel,
                                  MessageIcon::Information}) == MessageAnswer::Cancel) {
            ShowPage(previousPage);
        }
        return;
    }
    // A null current item gives an empty path, handled just below.
    const std::string folder = GetTreeViewItemPath(Tree(*this)->currentItem());
    if (folder.empty()) {
        if (ShowMessageBox(this, {"Select output folder first", "No folder", MessageButtons::OkCancel,
                                  MessageIcon::Information}) == MessageAnswer::Cancel) {
            listMode = 0;
            ShowPage(previousPage);
        }
        return;
    }
    // The mode ends before the export runs, so the pages that follow find the list in normal mode.
    listMode = 0;
    RunExport(entries[line].names, folder);
}

void CTavrelDlg::OnTreeCancel()
{
    listMode = 0;
    ShowPage(previousPage);
}

// The main dialog: one full-screen window whose pages (main menu, recordings list, folder tree,
// settings, message, converting) are groups of controls shown and hidden by ShowPage. Every
// control of the dialog resource (Controls.h) is created at start and kept by its id, which is
// also its object name. Movies run through the MovieLink inside the button handlers.
//
// Files: TavrelDlg.cpp (pages, focus, timer, relayout, full screen, storage check, main menu),
// TavrelDlgRecordings.cpp (list, delete, tree, export), TavrelDlgSettings.cpp (settings page),
// TavrelDlgKeys.cpp (PreTranslateMessage and the Qt key map).
//
// Threads: UI thread only. A movie (MovieLink::Run) and a message box run nested loops on that
// thread; the handlers that start them read the dialog's state again afterwards. An export
// (ConvertVideos) runs on a worker of its own while the UI thread runs a nested loop that shows
// its progress; the worker touches only its progress share and exportCancel (atomics). While a
// movie runs, inMovie keeps out keys (the event filter) and closing (closeEvent) only: the
// timer, the tray icon, coming forward for a second start and relayout on a resize still run
// inside the movie's loop.
#pragma once

#include "platform/window/Window.h"
#include "playback/FileInfo.h"
#include "tavrel/dialog/DialogUnits.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class MovieLink;
class QSystemTrayIcon;
class QTreeWidgetItem;

// A key as PreTranslateMessage sees it: the window layer's key messages (platform::WM_KEYDOWN,
// platform::WM_KEYUP) with its virtual-key codes (platform::VK_*) in wParam.
struct KeyMessage {
    uint32_t message = 0;
    uint32_t wParam = 0;
};

// The virtual key of a Qt key, 0 for keys the dialog and the movie do not use; and the Qt key of
// an arrow's virtual key.
uint32_t VirtualKeyFromQt(int qtKey);
int QtKeyFromVirtual(uint32_t virtualKey);

// Takes every wait cursor off, however many were set.
void RemoveWaitCursor();

class CTavrelDlg : public QDialog {
public:
    // programFolder ends with a separator; "config.xml" and the Video folder lie in it.
    CTavrelDlg(std::string programFolder, MovieLink& movie, QWidget* parent = nullptr);
    ~CTavrelDlg() override;

    // Initialises the dialog and runs it modally; answers the result (1 after Exit, 0 when the
    // storage check at start refused to go on or the window was closed).
    int DoModal();
    // The steps before the modal run: false when the dialog must end at once.
    bool OnInitDialog();

    void ShowPage(unsigned mask);
    void SetFocusSafe(int id);
    void RelayoutControl(int id, unsigned flags);
    bool CheckStorageFits();
    // True when the message was handled and goes no further.
    bool PreTranslateMessage(KeyMessage* msg);

    // The control with that id, or null.
    QWidget* Control(int id) const;
    unsigned CurrentPage() const { return currentPage; }
    unsigned PreviousPage() const { return previousPage; }
    int ListMode() const { return listMode; }
    bool TimerPending() const { return timerId != 0; }
    const std::vector<FileInfo>& Entries() const { return entries; }
    const DialogUnits& Units() const { return units; }

    // Handlers, as the buttons, the timer and the tray reach them.
    void OnTimer();
    void OnBnClickedRecordVideo();
    void OnBnClickedPlaybackVideo();
    void OnBnClickedSettings();
    void OnBnClickedAbout();
    void OnBnClickedExit();
    void OnBnClickedOk();
    void OnBnClickedCancel();
    void OnBnClickedButtonDelete();
    void OnBackgroundTap();
    void OnTrayActivated();
    // Brings the dialog to the front in full-screen mode (a second copy was started).
    void ComeForward();

    // Folder tree.
    QTreeWidgetItem* CreateDummyTreeViewItem(QTreeWidgetItem* parent);
    std::string GetTreeViewItemPath(QTreeWidgetItem* item) const;
    void OnTreeItemExpanded(QTreeWidgetItem* item);
    void OnTreeItemCollapsed(QTreeWidgetItem* item);
    // The file-system root, the last top-level folder of the tree.
    QTreeWidgetItem* TreeRoot() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    void StartTimer();
    void OnSize();
    void Relayout(int width, int height);
    uint64_t RecordedBytes() const;
    uint64_t FreeBytes() const;
    std::string VideoFolder() const { return programFolder + "Video/"; }
    std::string ConfigPath() const { return programFolder + "config.xml"; }
    bool RunMovie(const std::string& source, double& start, double& end);
    void OnStorageFocusChanged(bool focused);

    // Recordings list, delete, tree and export (TavrelDlgRecordings.cpp).
    bool FillRecordingsList();
    void OnListOk();
    void OnListCancel();
    void OnTreeOk();
    void OnTreeCancel();
    void InsertTreeRoot();
    void SetTreePictures(QTreeWidgetItem* item, int picture, int selectedPicture);
    static void ExportProgress(void* context, float fraction);
    // Runs the export on a worker while the converting page shows its progress (F2 cancels), then
    // shows the outcome on the message page.
    void RunExport(const std::string& names, const std::string& folder);
    int SelectedLine() const;

    // Settings page (TavrelDlgSettings.cpp).
    void OpenSettings();
    bool OnSettingsOk();
    void OnSettingsCancel();

    // Keys (TavrelDlgKeys.cpp): the dialog's own handling of a key PreTranslateMessage passed on.
    bool DefaultKeyHandling(QWidget* target, QKeyEvent* event, uint32_t virtualKey);

    std::string programFolder;
    MovieLink& movie;
    DialogUnits units;
    std::map<int, QWidget*> controls; // owned by the dialog as its children

    unsigned currentPage;
    unsigned previousPage;
    int listMode = 0;    // 0 normal, 1 choosing a recording to play, 2 a marked span waits for export
    int timerId = 0;     // 5678 while the half-second timer is pending, else 0
    QTimer timer;
    int oldWidth = -1;   // pixels, the size at the last relayout
    int oldHeight = -1;
    int sizeWidth = 0;   // pixels, the size RelayoutControl works towards
    int sizeHeight = 0;
    QPointer<QWidget> rememberedControl;
    std::vector<FileInfo> entries;
    std::vector<std::string> cameraFormats;
    double selectionStart = 0; // seconds, handed back by the last playback
    double selectionEnd = 0;
    std::unique_ptr<QSystemTrayIcon> trayIcon;
    bool inMovie = false;
    std::atomic<bool> exportCancel{false}; // F2 on the converting page; read by the export worker
    bool forwardingKey = false; // a turned arrow key is being sent on to its control
};

// The folder tree's top-level folders as (text, path ending in "\"): the removable drives
// mounted in rootFolder's media folder (or its folder of the user) and in run/media/<user>, the
// home folder, then rootFolder itself as "\". Hidden folders are left out.
std::vector<std::pair<std::string, std::string>> TreeStartFolders(const std::string& rootFolder,
                                                                  const std::string& user,
                                                                  const std::string& homeFolder);

// The main dialog: controls from the resource table, pages, focus, the half-second timer,
// relayout on size changes, full screen, the storage check and the main-menu buttons.
#include "tavrel/dialog/TavrelDlg.h"

#include "foundation/Config.h"
#include "foundation/Log.h"
#include "foundation/Report.h"
#include "foundation/Util.h"
#include "recording/AutoRotator.h"
#include "recording/StorageLimits.h"
#include "tavrel/dialog/Controls.h"
#include "web/WebSettings.h"
#include "tavrel/dialog/FullScreen.h"
#include "tavrel/dialog/MessageBox.h"
#include "tavrel/dialog/MovieLink.h"
#include "tavrel/dialog/Pictures.h"
#include "tavrel/dialog/Storage.h"
#include "Version.h" // generated from the project version

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTreeWidget>

#include <algorithm>

using namespace dialog;

namespace {
constexpr int kTimerIdentifier = 5678;
constexpr int kTimerPeriodMs = 500;
constexpr uint64_t kShrinkMargin = 10240; // bytes kept free below the disk's room when the budget shrinks

// What each button does, by its control id (Controls.h).
struct ButtonHandler {
    int id;
    void (CTavrelDlg::*handler)();
};
constexpr ButtonHandler kButtonHandlers[] = {
    {Ctl::RecordVideo, &CTavrelDlg::OnBnClickedRecordVideo},
    {Ctl::PlaybackVideo, &CTavrelDlg::OnBnClickedPlaybackVideo},
    {Ctl::Settings, &CTavrelDlg::OnBnClickedSettings},
    {Ctl::About, &CTavrelDlg::OnBnClickedAbout},
    {Ctl::Exit, &CTavrelDlg::OnBnClickedExit},
    {Ctl::Ok, &CTavrelDlg::OnBnClickedOk},
    {Ctl::Cancel, &CTavrelDlg::OnBnClickedCancel},
    {Ctl::Delete, &CTavrelDlg::OnBnClickedButtonDelete},
};
} // namespace

void RemoveWaitCursor()
{
    while (QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
    }
}

CTavrelDlg::CTavrelDlg(std::string folder, MovieLink& movie_, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      programFolder(std::move(folder)),
      movie(movie_),
      units(DialogUnits::ForScreenHeight(ScreenArea().height())),
      currentPage(Page::MainMenu),
      previousPage(Page::MainMenu)
{
    setFont(units.Font());
    // Lines, folders and scroll bars a thumb can hit while the car stands.
    const int pad = units.BaseY() / 3;
    setStyleSheet(QString("QListWidget::item, QTreeWidget::item { padding: %1px 0px; }"
                          "QScrollBar:vertical { width: %2px; }")
                      .arg(pad)
                      .arg(units.BaseY() * 3 / 2));
    // Created at the size of the resource; full-screen mode then resizes it and the relayout
    // spreads the difference over the controls.
    resize(units.X(kDialogWidthUnits), units.Y(kDialogHeightUnits));
    CreateControls();
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [this] { OnTimer(); });
    qApp->installEventFilter(this);
}

CTavrelDlg::~CTavrelDlg()
{
    qApp->removeEventFilter(this);
    trayIcon.reset();
}

void CTavrelDlg::CreateControls()
{
    for (const ControlSpec& spec : Controls()) {
        QWidget* widget = nullptr;
        const QString text = spec.text ? QString::fromUtf8(spec.text) : QString();
        QRect rect = units.Map(spec.x, spec.y, spec.width, spec.height);
        switch (spec.kind) {
        case ControlKind::Picture: {
            auto* label = new QLabel(this);
            label->setPixmap(Pictures::Logo(rect.size()));
            widget = label;
            break;
        }
        case ControlKind::ListBox: {
            auto* list = new QListWidget(this);
            list->setSortingEnabled(false);
            list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            list->setFrameShape(QFrame::Box);
            widget = list;
            break;
        }
        case ControlKind::Button:
        case ControlKind::DefaultButton: {
            auto* button = new QPushButton(text, this);
            button->setDefault(spec.kind == ControlKind::DefaultButton);
            const int id = spec.id;
            for (const ButtonHandler& row : kButtonHandlers) {
                if (row.id == id) {
                    connect(button, &QPushButton::clicked, this, row.handler);
                }
            }
            widget = button;
            break;
        }
        case ControlKind::CentredText:
        case ControlKind::Text: {
            auto* label = new QLabel(text, this);
            label->setAlignment(spec.kind == ControlKind::CentredText ? Qt::AlignHCenter | Qt::AlignTop
                                                                      : Qt::AlignLeft | Qt::AlignVCenter);
            label->setWordWrap(spec.kind == ControlKind::CentredText);
            widget = label;
            break;
        }
        case ControlKind::ProgressBar:
        case ControlKind::SmoothProgressBar: {
            auto* bar = new QProgressBar(this);
            bar->setTextVisible(false);
            widget = bar;
            break;
        }
        case ControlKind::TreeView: {
            auto* tree = new QTreeWidget(this);
            tree->setColumnCount(1);
            tree->setHeaderHidden(true);
            tree->setRootIsDecorated(true);
            tree->setDragDropMode(QAbstractItemView::NoDragDrop);
            tree->setFrameShape(QFrame::Box);
            tree->setIconSize(QSize(units.BaseY(), units.BaseY()));
            tree->setIndentation(units.BaseY() * 3 / 2);
            tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
            tree->header()->setStretchLastSection(false);
            connect(tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnTreeItemExpanded(item); });
            connect(tree, &QTreeWidget::itemCollapsed, this,
                    [this](QTreeWidgetItem* item) { OnTreeItemCollapsed(item); });
            // A tap on a folder's name opens or closes it, not only one on its small arrow.
            tree->setExpandsOnDoubleClick(false);
            connect(tree, &QTreeWidget::itemClicked, this,
                    [](QTreeWidgetItem* item) { item->setExpanded(!item->isExpanded()); });
            widget = tree;
            break;
        }
        case ControlKind::DropDownList: {
            auto* combo = new QComboBox(this);
            combo->setEditable(false);
            combo->setMaxVisibleItems(std::max(3, spec.height / 9));
            // The resource's height includes the open list; closed, the box fills its row.
            rect.setHeight(units.Y(9) - 1);
            widget = combo;
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(this);
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            edit->setMaxLength(128);
            widget = edit;
            break;
        }
        }
        widget->setObjectName(QString::number(spec.id));
        widget->setGeometry(rect);
        widget->setVisible(!spec.hidden);
        controls[spec.id] = widget;
    }
}

QWidget* CTavrelDlg::Control(int id) const
{
    const auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second;
}

int CTavrelDlg::DoModal()
{
    if (!OnInitDialog()) {
        return result();
    }
    return exec();
}

bool CTavrelDlg::OnInitDialog()
{
    oldWidth = width();
    oldHeight = height();
    if (!CheckStorageFits()) {
        OnBnClickedExit();
        return false;
    }
    SetupFullScreen(this);
    SetFullScreen(true);
    ShowPage(Page::None);
    show();
    activateWindow(); // the keys come here from the start
    SetFullScreen(true); // visible now: the window manager's full-screen state can apply
    repaint();
    // A turned or replaced screen (xrandr, a rotated panel) gives a new size to fill.
    if (QScreen* current = screen()) {
        connect(current, &QScreen::geometryChanged, this, [] { SetFullScreen(true); });
    }
    ApplyScreenRotation();
    StartTimer();
    setWindowTitle(QStringLiteral("Morvika"));
    const QIcon icon = Pictures::ApplicationIcon();
    setWindowIcon(icon);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon = std::make_unique<QSystemTrayIcon>(icon);
        trayIcon->setToolTip(QStringLiteral("Morvika"));
        connect(trayIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) {
                OnTrayActivated();
            }
        });
        trayIcon->show();
    }
    movie.Prepare(this);
    static_cast<QProgressBar*>(Control(Ctl::ExportProgress))->setRange(0, 100);
    InsertTreeRoot();
    return true;
}

void CTavrelDlg::ShowPage(unsigned mask)
{
    if (currentPage == Page::MainMenu && mask != Page::MainMenu) {
        QWidget* focused = focusWidget();
        rememberedControl = (focused && focused != this) ? focused : nullptr;
    }
    for (const ControlSpec& spec : Controls()) {
        if (QWidget* widget = Control(spec.id)) {
            widget->setVisible((mask & spec.group) == spec.group);
        }
    }
    repaint();
    SetFullScreen(true);
    int focus = PageFocus(mask);
    if (focus == kRememberedOrRecord) {
        focus = Ctl::RecordVideo;
        if (currentPage != Page::MainMenu && rememberedControl) {
            focus = rememberedControl->objectName().toInt();
        }
    }
    SetFocusSafe(focus);
    currentPage = mask;
}

void CTavrelDlg::SetFocusSafe(int id)
{
    QWidget* wnd = Control(id);
    if (!REPORT_ASSERT_TEXT(wnd, "wnd")) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    // A hidden control cannot hold the focus here: the dialog holds it, so that no visible
    // control looks focused and the keys still reach the dialog.
    if (wnd->isHidden()) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    wnd->setFocus(Qt::OtherFocusReason);
}

void CTavrelDlg::StartTimer()
{
    if (timerId != 0) {
        return;
    }
    timer.start(kTimerPeriodMs);
    timerId = kTimerIdentifier;
}

void CTavrelDlg::OnTimer()
{
    SetFullScreen(true);
    if (currentPage == Page::None) {
        ShowPage(Page::MainMenu);
        repaint();
        RemoveWaitCursor();
    }
    timer.stop();
    timerId = 0;
}

uint64_t CTavrelDlg::RecordedBytes() const { return Storage::RecordedBytes(VideoFolder()); }

uint64_t CTavrelDlg::FreeBytes() const { return Storage::FreeBytes(programFolder); }

bool CTavrelDlg::CheckStorageFits()
{
    const uint64_t used = RecordedBytes();
    const uint64_t budget = StorageLimits::Read().maxTotalSize; // bytes, 64 bits: cards hold far more than 4 GB
    const uint64_t available = FreeBytes() + used;
    if (available < budget) {
        const MessageAnswer answer = ShowMessageBox(
            this, {"Storage size is too large too fit on disk, shrink it?", "Warning", MessageButtons::OkCancel,
                   MessageIcon::Question});
        if (answer == MessageAnswer::Cancel) {
            return false;
        }
        const uint64_t fitting = available > kShrinkMargin ? available - kShrinkMargin : 0;
        if (Config* config = Config::GetInstance()) {
            config->SetAttribute("USR/Application/Output", "maxTotalSize", static_cast<int>(fitting / 1024));
            config->SaveFile(ConfigPath(), "USR");
        }
    }
    return true;
}

bool CTavrelDlg::RunMovie(const std::string& source, double& start, double& end)
{
    std::string message;
    inMovie = true;
    const bool ran = movie.Run(source, start, end, message);
    inMovie = false;
    if (!ran) {
        ShowMessageBox(this, {message, "Movie", MessageButtons::Ok, MessageIcon::Warning});
    }
    return ran;
}

void CTavrelDlg::OnBnClickedRecordVideo()
{
    if (!CheckStorageFits()) {
        return;
    }
    ShowPage(Page::FrameOnly);
    double start = 0, end = 0; // a recording marks nothing
    RunMovie("CAM", start, end);
    ShowPage(Page::MainMenu);
}

void CTavrelDlg::OnBnClickedPlaybackVideo()
{
    listMode = 1;
    FillRecordingsList();
}

void CTavrelDlg::OnBnClickedSettings() { OpenSettings(); }

void CTavrelDlg::OnBnClickedAbout()
{
    std::string text = Util::Format("Morvika %s\nCar video recorder\n\nRecordings are kept in\n%sVideo",
                                    kTavrelVersion, programFolder.c_str());
    // The phone's page: where to find it and, when the recorder made it, its password.
    const web::Settings webPage = web::ReadSettings(programFolder, false);
    if (webPage.enabled) {
        text += "\n\nOn a phone: " + web::AddressText(webPage);
        if (webPage.generatedPassword && !webPage.password.empty()) {
            text += "\nPassword: " + webPage.password;
        }
    }
    static_cast<QLabel*>(Control(Ctl::MessageText))->setText(QString::fromStdString(text));
    previousPage = currentPage;
    ShowPage(Page::Message);
}

void CTavrelDlg::OnBnClickedExit()
{
    if (currentPage != Page::MainMenu) {
        return;
    }
    ShowPage(Page::None);
    repaint();
    done(1);
}

void CTavrelDlg::OnBnClickedOk()
{
    switch (currentPage) {
    case Page::RecordingsList:
        OnListOk();
        break;
    case Page::FolderTree:
        OnTreeOk();
        break;
    case Page::Settings:
        OnSettingsOk();
        break;
    case Page::Message:
        ShowPage(previousPage);
        break;
    default:
        break;
    }
}

void CTavrelDlg::OnBnClickedCancel()
{
    switch (currentPage) {
    case Page::RecordingsList:
        OnListCancel();
        break;
    case Page::FolderTree:
        OnTreeCancel();
        break;
    case Page::Settings:
        OnSettingsCancel();
        break;
    case Page::Converting:
        exportCancel.store(true);
        break;
    default:
        break;
    }
}

void CTavrelDlg::OnBackgroundTap()
{
    QWidget* focused = focusWidget();
    const int id = focused ? focused->objectName().toInt() : 0;
    if (id == Ctl::StorageSize || id == Ctl::Bitrate || id == Ctl::Fps || id == Ctl::Preview) {
        SetFocusSafe(Ctl::Ok);
    }
}

void CTavrelDlg::OnStorageFocusChanged(bool focused)
{
    // There is no soft keyboard to open or close here; leaving the field still brings the timer.
    if (!focused) {
        StartTimer();
    }
}

void CTavrelDlg::OnTrayActivated() { movie.Restore(); }

void CTavrelDlg::ComeForward()
{
    showNormal();
    SetupFullScreen(this);
    SetFullScreen(true);
    raise();
    activateWindow();
}

void CTavrelDlg::OnSize()
{
    if (isMinimized()) {
        return;
    }
    movie.Restore();
    SetFullScreen(true);
    const int w = width();
    const int h = height();
    if ((oldWidth != -1 || oldHeight != -1) && (w != oldWidth || h != oldHeight)) {
        Relayout(w, h);
    }
    oldWidth = w;
    oldHeight = h;
}

void CTavrelDlg::Relayout(int w, int h)
{
    sizeWidth = w;
    sizeHeight = h;
    for (const ControlSpec& spec : Controls()) {
        RelayoutControl(spec.id, spec.relayout);
    }
}

void CTavrelDlg::RelayoutControl(int id, unsigned flags)
{
    const int dW = sizeWidth - oldWidth;
    const int dH = sizeHeight - oldHeight;
    if ((dW == 0 && dH == 0) || flags == 0) {
        return;
    }
    QWidget* wnd = Control(id);
    if (!REPORT_ASSERT_TEXT(wnd, "wnd")) {
        return;
    }
    const QRect rect = wnd->geometry();
    int x = rect.x();
    int y = rect.y();
    const int r = rect.x() + rect.width();
    int w = rect.width();
    int h = rect.height();
    if (flags & Follow::Width) {
        w += dW;
    }
    if (flags & Follow::HalfWidth) {
        w += dW / 2;
    }
    if (flags & Follow::Height) {
        h += dH;
    }
    if (flags & Follow::KeepRightMargin) {
        x = r + dW - w;
    }
    if (flags & Follow::KeepCentreX) {
        x = (x + r) / 2 - w / 2;
    }
    if (flags & Follow::Bottom) {
        y += dH;
    }
    if (flags & Follow::HalfHeight) {
        y += dH / 2;
    }
    wnd->setGeometry(x, y, w, h);
}

void CTavrelDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    OnSize();
}

void CTavrelDlg::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if ((change->oldState() & Qt::WindowMinimized) && !isMinimized()) {
            OnSize(); // restored from the minimised state: a hidden movie comes back
        }
    }
}

void CTavrelDlg::mousePressEvent(QMouseEvent* event)
{
    QDialog::mousePressEvent(event);
    OnBackgroundTap();
}

void CTavrelDlg::closeEvent(QCloseEvent* event)
{
    // A movie's loop runs inside a handler of this dialog: it ends the movie first.
    if (inMovie) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CTavrelDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape is the hardware exit key (PreTranslateMessage); it never rejects the dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

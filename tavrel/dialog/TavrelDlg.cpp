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
#include "tavrel/dialog/FocusMark.h"
#include "tavrel/dialog/FullScreen.h"
#include "tavrel/dialog/MessageBox.h"
#include "tavrel/dialog/MovieLink.h"
#include "tavrel/dialog/Pictures.h"
#include "tavrel/dialog/Storage.h"
#include "tavrel/dialog/TreeArrows.h"
#include "Version.h" // generated from the project version

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTreeWidget>

#include <algorithm>
#include <utility>
#include <vector>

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
// The main menu's buttons where they fall short of a thumb's height: they grow into the free band
// between the two at the top and the three at the bottom (the top ones downwards, the bottom ones
// upwards), each by what it lacks but by no more than an equal share of the band, which keeps the
// resource's spacing. At 320x240 the band holds about two thirds of what thumbs would want; from
// 800x480 on the buttons are thumb-high already and stay as the resource has them.
std::vector<std::pair<int, QRect>> MainButtonsForThumbs(const DialogUnits& units)
{
    std::vector<const ControlSpec*> top, bottom;
    for (const ControlSpec& spec : Controls()) {
        if (spec.group == Group::Main && spec.kind == ControlKind::Button) {
            ((spec.relayout & Follow::Bottom) ? bottom : top).push_back(&spec);
        }
    }
    const auto byY = [](const ControlSpec* a, const ControlSpec* b) { return a->y < b->y; };
    std::sort(top.begin(), top.end(), byY);
    std::sort(bottom.begin(), bottom.end(), byY);
    std::vector<std::pair<int, QRect>> grown;
    if (top.empty() || bottom.empty()) {
        return grown;
    }
    const auto map = [&units](const ControlSpec* spec) { return units.Map(spec->x, spec->y, spec->width, spec->height); };
    const int spacing = units.Y(2);
    const int band = map(bottom.front()).top() - map(top.back()).bottom() - 1 - spacing;
    const int share = std::max(0, band / static_cast<int>(top.size() + bottom.size()));
    const auto growth = [&](const ControlSpec* spec) { return std::clamp(units.Thumb() - map(spec).height(), 0, share); };
    int shift = 0;
    for (const ControlSpec* spec : top) {
        const int grow = growth(spec);
        grown.emplace_back(spec->id, map(spec).translated(0, shift).adjusted(0, 0, 0, grow));
        shift += grow;
    }
    shift = 0;
    for (auto it = bottom.rbegin(); it != bottom.rend(); ++it) {
        const int grow = growth(*it);
        grown.emplace_back((*it)->id, map(*it).translated(0, -shift).adjusted(0, -grow, 0, 0));
        shift += grow;
    }
    return grown;
}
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
      units(DialogUnits::ForScreenHeight(ScreenArea().height(), ScreenDensity())),
      currentPage(Page::MainMenu),
      previousPage(Page::MainMenu)
{
    setFont(units.Font());
    // Lines, folders and scroll bars a thumb can hit while the car stands.
    const int pad = units.BaseY() / 3;
    // The lines of an open drop-down list are a thumb high too.
    setStyleSheet(QString("QListWidget::item, QTreeWidget::item { padding: %1px 0px; }"
                          "QScrollBar:vertical { width: %2px; }"
                          "QComboBox QAbstractItemView::item { min-height: %3px; }")
                      .arg(pad)
                      .arg(units.BaseY() * 3 / 2)
                      .arg(units.Thumb()));
    // Created at the size of the resource; full-screen mode then resizes it and the relayout
    // spreads the difference over the controls.
    resize(units.X(kDialogWidthUnits), units.Y(kDialogHeightUnits));
    CreateControls();
    // The control with the keyboard focus is framed, whatever page it is on; a control of the
    // rows box comes into view when it gets the focus (Tab, a tap, ShowPage).
    focusMark = new FocusMark(this, units.FocusFrame());
    focusConnection =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [this] { OnTimer(); });
    qApp->installEventFilter(this);
}

CTavrelDlg::~CTavrelDlg()
{
    // The children go after this body: their focus changes must not reach the handler.
    disconnect(focusConnection);
    qApp->removeEventFilter(this);
    trayIcon.reset();
}

void CTavrelDlg::CreateControls()
{
    // A row a thumb hits, and never lower than the resource's row.
    const int rowHeight = std::max(units.Thumb(), units.Y(9) - 1);
    QGridLayout* rows = nullptr; // the rows box's grid, once the box is made
    // The footer's buttons (OK, Delete, Cancel) grow upwards to a thumb's height where the
    // resource's 15 units are less, and the pages' boxes above them give up as much.
    const int footerGrowth = std::max(0, units.Thumb() - units.Map(0, 121, 1, 15).height());
    const std::vector<std::pair<int, QRect>> mainButtons = MainButtonsForThumbs(units);
    for (const ControlSpec& spec : Controls()) {
        QWidget* widget = nullptr;
        const QString text = spec.text ? QString::fromUtf8(spec.text) : QString();
        QRect rect = units.Map(spec.x, spec.y, spec.width, spec.height);
        for (const auto& [id, grownRect] : mainButtons) {
            if (id == spec.id) {
                rect = grownRect;
            }
        }
        const RowCell cell = CellOf(spec.id);
        QWidget* parent = (cell.row >= 0 && rows) ? rows->parentWidget() : this;
        const bool isButton = spec.kind == ControlKind::Button || spec.kind == ControlKind::DefaultButton;
        if (isButton && (spec.relayout & Follow::Bottom) && spec.group != Group::Main) {
            rect.setTop(rect.top() - footerGrowth);
        } else if (spec.relayout & Follow::Height) {
            rect.setBottom(rect.bottom() - footerGrowth);
        }
        switch (spec.kind) {
        case ControlKind::Picture: {
            auto* label = new QLabel(parent);
            label->setPixmap(Pictures::Logo(rect.size()));
            widget = label;
            break;
        }
        case ControlKind::ListBox: {
            auto* list = new QListWidget(parent);
            list->setSortingEnabled(false);
            list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            list->setFrameShape(QFrame::Box);
            widget = list;
            break;
        }
        case ControlKind::Button:
        case ControlKind::DefaultButton: {
            auto* button = new QPushButton(text, parent);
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
            auto* label = new QLabel(text, parent);
            label->setAlignment(spec.kind == ControlKind::CentredText ? Qt::AlignHCenter | Qt::AlignTop
                                                                      : Qt::AlignLeft | Qt::AlignVCenter);
            label->setWordWrap(spec.kind == ControlKind::CentredText);
            widget = label;
            break;
        }
        case ControlKind::ProgressBar:
        case ControlKind::SmoothProgressBar: {
            auto* bar = new QProgressBar(parent);
            bar->setTextVisible(false);
            widget = bar;
            break;
        }
        case ControlKind::TreeView: {
            auto* tree = new QTreeWidget(parent);
            tree->setColumnCount(1);
            tree->setHeaderHidden(true);
            tree->setRootIsDecorated(true);
            tree->setDragDropMode(QAbstractItemView::NoDragDrop);
            tree->setFrameShape(QFrame::Box);
            tree->setIconSize(QSize(units.BaseY(), units.BaseY()));
            tree->setIndentation(units.BaseY() * 3 / 2);
            tree->setStyle(new TreeArrows(tree));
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
            auto* combo = new QComboBox(parent);
            combo->setEditable(false);
            combo->setMaxVisibleItems(std::max(3, spec.height / 9));
            // A delegate the style sheet reaches, for the open list's thumb-high lines.
            combo->setItemDelegate(new QStyledItemDelegate(combo));
            // The resource's height includes the open list; closed, the box fills its row.
            rect.setHeight(units.Y(9) - 1);
            widget = combo;
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(parent);
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            edit->setMaxLength(128);
            widget = edit;
            break;
        }
        case ControlKind::RowsBox: {
            auto* box = new QScrollArea(this);
            box->setFrameShape(QFrame::NoFrame);
            box->setWidgetResizable(true);
            box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            box->setFocusPolicy(Qt::NoFocus); // Tab goes to the rows
            // A scroll bar a thumb drags.
            box->verticalScrollBar()->setStyleSheet(QString("QScrollBar:vertical { width: %1px; }").arg(units.Thumb()));
            auto* content = new QWidget;
            content->setObjectName(QString::number(spec.id) + "rows");
            rows = new QGridLayout(content);
            // Room for the focus frame around the outer controls.
            const int margin = units.FocusFrame();
            rows->setContentsMargins(margin, margin, margin, margin);
            rows->setHorizontalSpacing(units.X(2));
            rows->setVerticalSpacing(std::max(2, units.Y(1) / 2));
            rows->setColumnStretch(1, 1);
            box->setWidget(content);
            widget = box;
            break;
        }
        }
        widget->setObjectName(QString::number(spec.id));
        if (parent == this) {
            widget->setGeometry(rect);
        } else {
            // In the rows box: the grid places it, a row a thumb high, and the row fits the
            // box's width: lists shorten their text, long texts wrap. The dialog's font does not
            // pass the box's style sheet by itself.
            widget->setFont(units.Font());
            if (spec.kind == ControlKind::DropDownList || spec.kind == ControlKind::Edit) {
                widget->setMinimumHeight(rowHeight);
            }
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
                combo->setMinimumContentsLength(6);
            }
            if (auto* label = qobject_cast<QLabel*>(widget); label && cell.column > 0) {
                label->setWordWrap(true);
            }
            rows->setRowMinimumHeight(cell.row, rowHeight);
            rows->addWidget(widget, cell.row, cell.column, 1, cell.columnSpan);
        }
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
    const bool firstMenu = !menuShown && currentPage == Page::None;
    if (currentPage == Page::None) {
        ShowPage(Page::MainMenu);
        repaint();
        RemoveWaitCursor();
    }
    timer.stop();
    timerId = 0;
    if (firstMenu) {
        menuShown = true;
        ReplayEarlyKeys(); // last: a key may start a movie
    }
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
        // The rows box's grid places its own controls as the box changes size.
        if (CellOf(spec.id).row < 0) {
            RelayoutControl(spec.id, spec.relayout);
        }
    }
}

const FocusMark* CTavrelDlg::FocusFrame() const { return focusMark.data(); }

void CTavrelDlg::OnFocusChanged(QWidget* now)
{
    // Only this dialog's controls: not the dialog itself, nor a box or popup over it.
    const bool control = now && now != this && now->window() == this;
    if (auto* box = static_cast<QScrollArea*>(Control(Ctl::SettingsRows)); control && box && box->widget()->isAncestorOf(now)) {
        // The whole control with its frame (ensureWidgetVisible would settle for a typed field's
        // cursor).
        const QRect place(now->mapTo(box->widget(), QPoint(0, 0)), now->size());
        box->ensureVisible(0, place.center().y(), 0, place.height() / 2 + units.FocusFrame());
    }
    if (focusMark) {
        focusMark->Follow(control ? now : nullptr);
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

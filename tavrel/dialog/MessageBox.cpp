// The message box seam and the application's own box.
#include "tavrel/dialog/MessageBox.h"

#include "tavrel/dialog/DialogUnits.h"
#include "tavrel/dialog/FocusMark.h"
#include "tavrel/dialog/FullScreen.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {
MessageResponder& Responder()
{
    static MessageResponder responder;
    return responder;
}

QStyle::StandardPixmap IconPixmap(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Question:
        return QStyle::SP_MessageBoxQuestion;
    case MessageIcon::Warning:
        return QStyle::SP_MessageBoxWarning;
    case MessageIcon::Information:
        break;
    }
    return QStyle::SP_MessageBoxInformation;
}

// The box: caption with its icon, the text wrapped to the box's width, OK at the left and Cancel
// at the right as the soft keys under the screen (F1, F2), which answer it too. No window
// frame: it is sized and placed for the screen the driver sees, as the dialog is.
class MessageDialog : public QDialog {
public:
    MessageDialog(QWidget* parent, const MessageRequest& request)
        : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("messageBox"));
        setModal(true);
        setWindowTitle(QString::fromStdString(request.caption));
        if (parent) {
            setFont(parent->font()); // the dialog's, chosen for the screen
        }
        const int line = QFontMetrics(font()).height();
        border = std::max(1, line / 8);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(line, line / 2, line, line / 2);
        layout->setSpacing(line / 2);

        auto* title = new QHBoxLayout;
        auto* icon = new QLabel(this);
        icon->setPixmap(style()->standardIcon(IconPixmap(request.icon)).pixmap(line, line));
        auto* caption = new QLabel(QString::fromStdString(request.caption), this);
        QFont bold = font();
        bold.setBold(true);
        caption->setFont(bold);
        title->addWidget(icon);
        title->addWidget(caption, 1);
        layout->addLayout(title);

        auto* text = new QLabel(QString::fromStdString(request.text), this);
        text->setObjectName(QStringLiteral("text"));
        text->setWordWrap(true);
        text->setFont(font()); // a style sheet over the dialog stops the font reaching it otherwise
        layout->addWidget(text);

        // Buttons as high as a thumb needs on the dialog's screen (as the dialog counts it), in the
        // dialog's font.
        const int screenHeight = parent ? parent->window()->height() : line * 18;
        const int buttonHeight = std::max(line * 2, DialogUnits::ThumbPixels(screenHeight, ScreenDensity()));
        auto* buttons = new QHBoxLayout;
        ok = AddButton(QStringLiteral("OK"), QStringLiteral("ok"), buttonHeight, line);
        buttons->addWidget(ok);
        buttons->addStretch(1);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        if (request.buttons == MessageButtons::OkCancel) {
            QPushButton* cancel = AddButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), buttonHeight, line);
            buttons->addWidget(cancel);
            connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        }
        ok->setDefault(true);
        ok->setFocus();
        layout->addLayout(buttons);
        mark = new FocusMark(this, DialogUnits::FocusFrameForLine(line));
        focusConnection = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            mark->Follow(now && now->window() == this && now != this ? now : nullptr);
        });
    }
    // The children go after this body: their focus changes must not reach the frame.
    ~MessageDialog() override { disconnect(focusConnection); }
    MessageDialog(const MessageDialog&) = delete;
    MessageDialog& operator=(const MessageDialog&) = delete;

    // Width and place for the screen: clear of the rows the request names, on the side with
    // more room, else in the middle; never wider or taller than the screen.
    void Place(const QRect& screen, const MessageRequest& request)
    {
        const int line = QFontMetrics(font()).height();
        const int width = std::min(screen.width() - line, std::max(screen.width() * 2 / 3, line * 22));
        layout()->activate();
        const int wanted =
            layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->totalSizeHint().height();
        const int height = std::min(std::max(wanted, layout()->totalMinimumSize().height()), screen.height());
        int y = screen.top() + (screen.height() - height) / 2;
        if (request.clearBottom > request.clearTop) {
            const int above = request.clearTop - screen.top();
            const int below = screen.bottom() - request.clearBottom;
            y = above >= below ? std::max(screen.top(), request.clearTop - height)
                               : std::min(request.clearBottom + 1, screen.bottom() + 1 - height);
        }
        setFixedSize(width, height);
        move(screen.left() + (screen.width() - width) / 2, y);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        mark->Follow(focusWidget()); // OK, which Enter presses, from the start
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_F1) {
            accept();
            return;
        }
        if (event->key() == Qt::Key_F2 || event->key() == Qt::Key_Escape) {
            reject();
            return;
        }
        QDialog::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QDialog::paintEvent(event);
        QPainter painter(this);
        const QColor colour = palette().color(QPalette::WindowText);
        painter.fillRect(0, 0, width(), border, colour);
        painter.fillRect(0, height() - border, width(), border, colour);
        painter.fillRect(0, 0, border, height(), colour);
        painter.fillRect(width() - border, 0, border, height(), colour);
    }

private:
    QPushButton* AddButton(const QString& label, const QString& name, int height, int line)
    {
        auto* button = new QPushButton(label, this);
        button->setObjectName(name);
        button->setFont(font());
        button->setMinimumSize(line * 5, height);
        button->setAutoDefault(false);
        return button;
    }

    QPushButton* ok = nullptr;
    FocusMark* mark = nullptr;
    QMetaObject::Connection focusConnection;
    int border = 1;
};

MessageAnswer AskTheUser(QWidget* parent, const MessageRequest& request)
{
    if (Responder()) {
        // A copy: a responder may replace itself while it answers.
        const MessageResponder responder = Responder();
        return responder(request);
    }
    MessageDialog box(parent, request);
    // The full-screen dialog is the screen the driver sees.
    QRect screen = parent ? parent->window()->geometry() : QRect();
    if (screen.isEmpty() && QGuiApplication::primaryScreen()) {
        screen = QGuiApplication::primaryScreen()->geometry();
    }
    box.Place(screen, request);
    const int result = box.exec();
    if (request.buttons == MessageButtons::Ok) {
        return MessageAnswer::Ok;
    }
    return result == QDialog::Accepted ? MessageAnswer::Ok : MessageAnswer::Cancel;
}
} // namespace

MessageAnswer ShowMessageBox(QWidget* parent, const MessageRequest& request)
{
    const MessageAnswer answer = AskTheUser(parent, request);
    if (parent) {
        // A box may take the full-screen dialog out of that state: it is put back here, once.
        SetFullScreen(true);
    }
    return answer;
}

MessageResponder SetMessageResponder(MessageResponder responder)
{
    MessageResponder previous = std::move(Responder());
    Responder() = std::move(responder);
    return previous;
}

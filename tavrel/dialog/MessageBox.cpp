// The message box seam and its QMessageBox form.
#include "tavrel/dialog/MessageBox.h"

#include "tavrel/dialog/FullScreen.h"

#include <QFontMetrics>
#include <QScreen>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace {
MessageResponder& Responder()
{
    static MessageResponder responder;
    return responder;
}

QMessageBox::Icon QtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Information:
        break;
    }
    return QMessageBox::Information;
}
} // namespace

namespace {
MessageAnswer AskTheUser(QWidget* parent, const MessageRequest& request)
{
    if (Responder()) {
        // A copy: a responder may replace itself while it answers.
        const MessageResponder responder = Responder();
        return responder(request);
    }
    QMessageBox box(QtIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton, parent);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    if (request.buttons == MessageButtons::OkCancel) {
        box.addButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
    }
    box.setDefaultButton(ok);
    // Over the full-screen dialog, which stays on top of everything else.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (parent) {
        // The dialog's font, chosen for the screen, and buttons as large as the dialog's own.
        box.setFont(parent->font());
        const int line = QFontMetrics(parent->font()).height();
        // The style sheet sets the font size too: without it the buttons fall back to a smaller one.
        box.setStyleSheet(QString("QPushButton { min-height: %1px; min-width: %2px; font-size: %3px; }")
                              .arg(line * 2)
                              .arg(line * 5)
                              .arg(parent->font().pixelSize() > 0 ? parent->font().pixelSize() : line));
    }
    if (request.clearBottom > request.clearTop) {
        // Above or below the line asked about, on the side with more room.
        box.adjustSize();
        // The full-screen dialog is the screen the driver sees.
        const QRect screen = parent ? parent->window()->geometry() : box.screen()->geometry();
        const int above = request.clearTop - screen.top();
        const int below = screen.bottom() - request.clearBottom;
        const int height = box.sizeHint().height();
        const int y = above >= below ? std::max(screen.top(), request.clearTop - height)
                                     : std::min(request.clearBottom + 1, screen.bottom() - height);
        box.move(screen.left() + (screen.width() - box.sizeHint().width()) / 2, y);
    }
    box.exec();
    if (request.buttons == MessageButtons::Ok) {
        return MessageAnswer::Ok;
    }
    return box.clickedButton() == ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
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

// The message box seam and its QMessageBox form.
#include "tavrel/dialog/MessageBox.h"

#include "tavrel/dialog/FullScreen.h"

#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>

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
        box.setStyleSheet(QString("QPushButton { min-height: %1px; min-width: %2px; }").arg(line * 2).arg(line * 5));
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

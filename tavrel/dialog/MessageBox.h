// Every message box of the application goes through ShowMessageBox: a text, a caption, the
// buttons and the icon in, the button pressed out. The application shows a QMessageBox; tests
// install a responder that answers instead (see tests/tavrel/dialog/MessageBoxScript.h).
//
// Threads: UI thread only. The responder is installed and removed on that thread.
#pragma once

#include <functional>
#include <string>

class QWidget;

enum class MessageButtons { Ok, OkCancel };
enum class MessageIcon { Information, Question, Warning };
enum class MessageAnswer { Ok, Cancel };

struct MessageRequest {
    std::string text;
    std::string caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::Information;
    // Screen rows the box must leave visible (the line it asks about), top and bottom; none when
    // bottom is not above top.
    int clearTop = 0;
    int clearBottom = 0;
};

using MessageResponder = std::function<MessageAnswer(const MessageRequest&)>;

// Shows the box modally over parent (may be null) and waits for the answer. A box with an OK
// button only answers Ok; closing a box with Cancel (Escape, the window's close) answers Cancel.
// Afterwards a parent is put back into full-screen mode (SetFullScreen), whatever the answer.
MessageAnswer ShowMessageBox(QWidget* parent, const MessageRequest& request);

// Replaces the QMessageBox by responder; an empty function puts the QMessageBox back. Answers
// the responder that was in place.
MessageResponder SetMessageResponder(MessageResponder responder);

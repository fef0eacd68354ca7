// The main dialog between start-up and shutdown.
#include "tavrel/dialog/MainDialog.h"

#include "tavrel/SingleInstance.h"
#include "tavrel/Tavrel.h"
#include "tavrel/dialog/FullScreen.h"
#include "tavrel/dialog/TavrelDlg.h"

#include <QApplication>
#include <QPointer>

void RunMainDialog(StartupScope& services, SingleInstance& instance, MovieLink& movie)
{
    QApplication::setOverrideCursor(Qt::WaitCursor); // until the main menu shows
    CTavrelDlg dlg(services.ProgramFolder(), movie);
    QPointer<CTavrelDlg> forward(&dlg);
    // A second start for this program folder brings the dialog forward.
    instance.SetActivation([forward] {
        if (forward) {
            forward->ComeForward();
        }
    });
    dlg.DoModal();
    SetFullScreen(false);
    SetupFullScreen(nullptr);
    RemoveWaitCursor();
}

/*
 * Looks every 10 ms for a visible modal message box, records it, then closes it; the timer keeps
 * firing while the box's opener is blocked in exec.
 */
#include "tests/support/error_box_catcher.h"

#include <QAbstractButton>
#include <QApplication>

ErrorBoxCatcher::ErrorBoxCatcher() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        boxes_.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                          box->parentWidget()});
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
        } else {
            // Without an OK button the box still ends, with result 0.
            box->done(0);
        }
    });
    timer_.start();
}

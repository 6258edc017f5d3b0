/*
 * Brings failures to the user: an exception that leaves a handler is caught here, and its text
 * goes through the full-stop rule into a critical message box.
 */
#include "window/error_box.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <exception>

#include "window/error_text.h"

QString ApplicationTitle(const QString& executablePath) {
    return QString::fromStdString(ApplicationTitleOf(executablePath.toStdString()));
}

QString WithFullStop(const QString& message) {
    return QString::fromStdString(WithFullStopAdded(message.toStdString()));
}

void ShowErrorBox(QWidget* parent, const QString& message) {
    // value(0) gives an empty string when there are no arguments, where indexing would be out of
    // range.
    QMessageBox::critical(parent, ApplicationTitle(QCoreApplication::arguments().value(0)),
                          WithFullStop(message));
}

void RunHandler(QWidget* window, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& failure) {
        ShowErrorBox(window, QString::fromLatin1(failure.what()));
    }
}

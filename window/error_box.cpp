#include "window/error_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <exception>

QString ApplicationTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    name = name.left(name.indexOf('.'));
    return name.left(1) + name.mid(1).toLower();
}

QString WithFullStop(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
    return message;
}

void ShowErrorBox(QWidget* parent, const QString& message) {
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

// Error boxes answered as a user would: each one that opens is noted as the user saw it and
// closed with its OK button, from inside the box's own event loop.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <vector>

class QWidget;

class ErrorBoxCatcher {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QWidget* parent;
    };

    ErrorBoxCatcher();
    ErrorBoxCatcher(const ErrorBoxCatcher&) = delete;
    ErrorBoxCatcher& operator=(const ErrorBoxCatcher&) = delete;

    const std::vector<Box>& boxes() const { return boxes_; }

private:
    QTimer timer_;
    std::vector<Box> boxes_;
};

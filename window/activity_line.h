// The window's activity line (Label2): a label of fixed size that shows its text as plain
// text, and only its first line, up to the first LF or CR, centred and clipped to the label.
// A reply that the tool cannot read stays in it, so it shows whatever a device sent: markup is
// not rendered and the rest of a multi-line reply lies below the visible height. text() keeps
// the whole text as it was set.
#pragma once

#include <QLabel>

class ActivityLine : public QLabel {
    Q_OBJECT

public:
    explicit ActivityLine(QWidget* parent = nullptr);

    // The part of `text` before its first LF or CR.
    static QString FirstLine(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
};

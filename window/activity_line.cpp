#include "window/activity_line.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <string>

#include "window/error_text.h"

ActivityLine::ActivityLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

QString ActivityLine::FirstLine(const QString& text) {
    return QString::fromStdString(std::string(FirstLineOfText(text.toStdString())));
}

// Drawn as QLabel draws plain text, but only the first line: Qt would show a CR as a space,
// and a second line after an LF would rely on the font to stay below the label's height.
void ActivityLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QString line = FirstLine(text());
    const int direction =
        line.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    const int flags =
        QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::TextExpandTabs | direction;
    QStyleOption option;
    option.initFrom(this);
    const int m = margin();
    style()->drawItemText(&painter, contentsRect().adjusted(m, m, -m, -m), flags, option.palette,
                          isEnabled(), line, foregroundRole());
}

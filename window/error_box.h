// The standard error box, and the one wrapper through which every timer tick and click enters
// the program's own code: a failure that leaves a handler ends that handler, is shown in the
// box, and the event loop goes on. Nothing is ever thrown through Qt.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// The executable's file name without its directory, cut at the first dot, every letter after
// the first in lower case.
QString ApplicationTitle(const QString& executablePath);

// The message with a full stop added when it is not empty and its last character sorts above
// the full stop.
QString WithFullStop(const QString& message);

void ShowErrorBox(QWidget* parent, const QString& message);

void RunHandler(QWidget* window, const std::function<void()>& handler);

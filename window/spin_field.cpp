#include "window/spin_field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QProxyStyle>
#include <algorithm>
#include <optional>

namespace {

std::optional<int> WholeNumber(const QString& text) {
    bool ok = false;
    const int number = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return number;
}

// A held arrow button steps after 400 ms, then every 100 ms, as the field always has; Qt's
// own pace is slower.
class ArrowPace : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_SpinBox_ClickAutoRepeatThreshold) return 400;
        if (hint == SH_SpinBox_ClickAutoRepeatRate) return 100;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

int Clamped(int value) {
    return std::clamp(value, SpinField::kMinimum, SpinField::kMaximum);
}

}  // namespace

SpinField::SpinField(QWidget* parent) : QAbstractSpinBox(parent) {
    setAccelerated(false);
    static ArrowPace* const pace = new ArrowPace;  // lives as long as the program, as styles do
    setStyle(pace);
    SetValue(kMinimum);
}

int SpinField::Value() const {
    return WholeNumber(lineEdit()->text()).value_or(1);
}

void SpinField::SetValue(int value) {
    lineEdit()->setText(QString::number(Clamped(value)));
}

void SpinField::stepBy(int steps) {
    SetValue(Value() + steps);
}

QAbstractSpinBox::StepEnabled SpinField::stepEnabled() const {
    return StepUpEnabled | StepDownEnabled;
}

QValidator::State SpinField::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

void SpinField::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool control =
        typed.isEmpty() || !typed.front().isPrint() || (event->modifiers() & Qt::ControlModifier);
    const QChar decimal = locale().decimalPoint().front();
    const bool allowed = !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [&](QChar c) {
        return c.isDigit() || c == '+' || c == '-' || c == decimal;
    });
    if (enter || (!control && !allowed)) {
        QApplication::beep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinField::focusOutEvent(QFocusEvent* event) {
    if (const auto number = WholeNumber(lineEdit()->text()); number && *number != Clamped(*number))
        SetValue(*number);
    QAbstractSpinBox::focusOutEvent(event);
}

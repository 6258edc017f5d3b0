#include "window/spin_field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QProxyStyle>
#include <algorithm>
#include <optional>

#include "window/field_rules.h"

namespace {

// How the field steps. A held arrow button steps after 400 ms, then every 100 ms, as the
// field always has; Qt's own pace is slower. Every step is 1: no modifier key turns it into
// Qt's step of 10.
class FieldSteps : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_SpinBox_ClickAutoRepeatThreshold) return 400;
        if (hint == SH_SpinBox_ClickAutoRepeatRate) return 100;
        if (hint == SH_SpinBox_StepModifier) return Qt::NoModifier;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

SpinField::SpinField(QWidget* parent) : QAbstractSpinBox(parent) {
    setAccelerated(false);
    static FieldSteps* const steps = new FieldSteps;  // lives as long as the program, as styles do
    setStyle(steps);
    SetValue(kMinimum);
}

int SpinField::Value() const {
    return FieldValue(lineEdit()->text().toStdString());
}

void SpinField::SetValue(int value) {
    lineEdit()->setText(QString::number(ClampedToField(value)));
}

void SpinField::stepBy(int steps) {
    lineEdit()->setText(
        QString::fromStdString(SteppedText(lineEdit()->text().toStdString(), steps)));
}

QAbstractSpinBox::StepEnabled SpinField::stepEnabled() const {
    return StepUpEnabled | StepDownEnabled;
}

QValidator::State SpinField::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

void SpinField::keyPressEvent(QKeyEvent* event) {
    // Only Up and Down step; Qt would step by 10 on these, the field's text has no use for them.
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        event->ignore();
        return;
    }
    const QString typed = event->text();
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool control =
        typed.isEmpty() || !typed.front().isPrint() || (event->modifiers() & Qt::ControlModifier);
    const char32_t decimal = locale().decimalPoint().front().unicode();
    const bool allowed = !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [&](QChar c) {
        return c.isPrint() && TypableInField(c.unicode(), decimal);
    });
    if (enter || (!control && !allowed)) {
        QApplication::beep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinField::focusOutEvent(QFocusEvent* event) {
    if (const auto left = TextAfterLeaving(lineEdit()->text().toStdString()))
        lineEdit()->setText(QString::fromStdString(*left));
    QAbstractSpinBox::focusOutEvent(event);
}

// A spin field for one of the device's settings: whole numbers 1 to 254, step 1. Up, Down,
// the arrow buttons and the wheel step, by exactly 1 each whatever modifier is held; PageUp
// and PageDown do not step.
// The text is the truth. Reading gives the number in the text as it stands (unclamped), or 1
// when the text is no whole number; a value set by the program is clamped; leaving the field
// clamps a number outside the range and leaves any other text alone. Only digits, signs, the
// decimal separator and control keys can be typed (others beep); pasted text goes in as it is.
#pragma once

#include <QAbstractSpinBox>

#include "window/field_rules.h"

class SpinField : public QAbstractSpinBox {
    Q_OBJECT

public:
    static constexpr int kMinimum = kFieldMinimum;
    static constexpr int kMaximum = kFieldMaximum;

    explicit SpinField(QWidget* parent = nullptr);

    int Value() const;
    void SetValue(int value);

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

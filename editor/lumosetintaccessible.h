// What a screen reader learns of a spin control: a spin box whose value it can read and set.
#pragma once

#include <QAccessibleWidget>

class LumoSetInt;

class LumoSetIntAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    // The interface of spin, which the accessibility cache owns and which goes with the control.
    explicit LumoSetIntAccessible(LumoSetInt *spin);

    // Value: the text the control shows ("05"); the name is the control's accessible name.
    QString text(QAccessible::Text t) const override;
    void *interface_cast(QAccessible::InterfaceType t) override;

    // The value and its bounds as ints; a value set is clamped as the arrows clamp it, and one
    // that is not a number is ignored.
    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    LumoSetInt *spin() const;
};

// Makes queryAccessibleInterface() give spin controls a LumoSetIntAccessible; once is enough.
void installLumoSetIntAccessible();

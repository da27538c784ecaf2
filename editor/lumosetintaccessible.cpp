// The screen reader's interface of a spin control: its value, read and set.
#include "editor/lumosetintaccessible.h"

#include "editor/lumosetint.h"

namespace {

// Connects spin controls to Qt's accessibility layer. Once installLumoSetIntAccessible() has
// registered the factory, Qt passes it a class name and an object, and null tells Qt to look
// further. The interface it returns keeps no value of its own: reads and writes go straight to the
// control.
QAccessibleInterface *lumoSetIntFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("LumoSetInt")) {
        if (auto *spin = qobject_cast<LumoSetInt *>(object))
            return new LumoSetIntAccessible(spin);
    }
    return nullptr;
}

} // namespace

LumoSetIntAccessible::LumoSetIntAccessible(LumoSetInt *spin) : QAccessibleWidget(spin, QAccessible::SpinBox) {}

LumoSetInt *LumoSetIntAccessible::spin() const
{
    // Holds because the constructor accepts nothing but a LumoSetInt.
    return static_cast<LumoSetInt *>(widget());
}

QString LumoSetIntAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return spin()->displayText();
    return QAccessibleWidget::text(t);
}

void *LumoSetIntAccessible::interface_cast(QAccessible::InterfaceType t)
{
    // The cast matters: with two base classes, a plain this turned into void * would point at the
    // QAccessibleWidget part, not the value interface.
    if (t == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
}

QVariant LumoSetIntAccessible::currentValue() const
{
    return spin()->value();
}

void LumoSetIntAccessible::setCurrentValue(const QVariant &value)
{
    bool ok = false;
    // Text such as "7" converts as well; "abc" leaves ok false and the control unchanged.
    const int v = value.toInt(&ok);
    if (ok)
        spin()->setValue(v);
}

QVariant LumoSetIntAccessible::maximumValue() const
{
    return spin()->maximum();
}

QVariant LumoSetIntAccessible::minimumValue() const
{
    return spin()->minimum();
}

QVariant LumoSetIntAccessible::minimumStepSize() const
{
    return 1;
}

void installLumoSetIntAccessible()
{
    // A local static is initialised on the first call only, so later calls do not register the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(lumoSetIntFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

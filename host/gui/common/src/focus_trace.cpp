/*
 * An event filter that logs mouse-button, focus, activation, input-method and touch events of the
 * objects it watches, together with the application's focus window and focus object at that
 * moment. Each event type is looked up in kTraced by a linear scan, and types missing from it pass
 * unlogged. The filter only observes: it always hands on to QObject::eventFilter, so the event
 * goes on as if unfiltered.
 */
#include "gui_common/focus_trace.h"

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>

#include <iterator>

namespace {

struct TracedEvent {
    QEvent::Type type;
    const char* name;
};

// Adding an entry here is all it takes to trace a type; its name string is what the log shows.
constexpr TracedEvent kTraced[] = {
    {QEvent::MouseButtonPress, "QEvent::MouseButtonPress"},
    {QEvent::MouseButtonRelease, "QEvent::MouseButtonRelease"},
    {QEvent::MouseButtonDblClick, "QEvent::MouseButtonDblClick"},
    {QEvent::FocusIn, "QEvent::FocusIn"},
    {QEvent::FocusOut, "QEvent::FocusOut"},
    {QEvent::WindowActivate, "QEvent::WindowActivate"},
    {QEvent::WindowDeactivate, "QEvent::WindowDeactivate"},
    {QEvent::InputMethod, "QEvent::InputMethod"},
    {QEvent::ActivationChange, "QEvent::ActivationChange"},
    {QEvent::TouchBegin, "QEvent::TouchBegin"},
    {QEvent::TouchUpdate, "QEvent::TouchUpdate"},
    {QEvent::TouchEnd, "QEvent::TouchEnd"},
    {QEvent::InputMethodQuery, "QEvent::InputMethodQuery"},
    {QEvent::ApplicationStateChange, "QEvent::ApplicationStateChange"},
};

const char* tracedName(QEvent::Type type)
{
    for (const TracedEvent& traced : kTraced) {
        if (traced.type == type) return traced.name;
    }
    return nullptr;
}

QString address(const void* pointer)
{
    // Addresses print as decimal, so two lines name the same object when their numbers match.
    return QString::number(reinterpret_cast<quintptr>(pointer));
}

QString objStr(const QObject* object)
{
    if (!object) return QStringLiteral("nullptr");
    const QMetaObject* meta = object->metaObject();
    // A QPushButton named ok prints as QPushButton(<address>) name="ok"; an object without a
    // meta-object shows <?> as its class.
    return QStringLiteral("%1(%2) name=")
               .arg(meta ? QString::fromLatin1(meta->className()) : QStringLiteral("<?>"), address(object)) +
           QStringLiteral("\"%1\"").arg(object->objectName());
}

QString windowStr(QWindow* window)
{
    if (!window) return QStringLiteral("nullptr");
    // The window id prints in hex after 0x, while the address stays decimal as in objStr.
    return QStringLiteral("QWindow*=%1 id=0x%2 name=\"%3\"")
        .arg(address(window), QString::number(static_cast<qulonglong>(window->winId()), 16), window->objectName());
}

}  // namespace

FocusTrace::FocusTrace(QObject* parent) : QObject(parent) {}

FocusTrace::~FocusTrace() = default;

bool FocusTrace::eventFilter(QObject* watched, QEvent* event)
{
    // A null event is let through and not logged.
    const char* name = event ? tracedName(event->type()) : nullptr;
    if (name) {
        qInfo() << "[FocusTrace]" << name << "obj:" << objStr(watched)
                << "focusWindow:" << windowStr(QGuiApplication::focusWindow())
                << "focusObject:" << objStr(QGuiApplication::focusObject());
    }
    return QObject::eventFilter(watched, event);
}

// A diagnostic event filter for focus and touch problems: installed on an object (usually the
// application), it writes one information line per focus, activation, input-method, mouse
// button and touch event that passes, with the object it is for, the focus window and the
// focus object. It never changes or consumes an event. Start-up does not install it.
#pragma once

#include <QObject>

class FocusTrace : public QObject {
    Q_OBJECT

public:
    explicit FocusTrace(QObject* parent = nullptr);
    ~FocusTrace() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
};

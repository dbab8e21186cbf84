// Default colours of a toast, for the toast's unit alone.
#pragma once

#include <QColor>

namespace ToastConfig {

// Dark blue; the toast makes it 80 % opaque.
constexpr QColor DefaultBgColor(40, 70, 130);
static const QColor DefaultTextColor(Qt::white);

}  // namespace ToastConfig

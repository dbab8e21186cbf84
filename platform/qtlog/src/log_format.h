// Internal: the message of a log call, made from its format and arguments (rules in
// qtlog/logmanager.h).
#pragma once

#include <QString>
#include <QVariant>

namespace Logger {

constexpr int kMaxArguments = 10;

// `arguments` holds kMaxArguments values; the first invalid one ends them.
QString formatMessage(const QString& format, const QVariant* arguments);

}  // namespace Logger

// The start the package update flows share (internal to gui_system_ops).
#pragma once

#include <QString>

class QWidget;
struct MANIFEST_DATA;

// A critical box titled `title` with `text` on `parent`; answers false.
bool updateFailed(QWidget* parent, const QString& title, const QString& text);

// Logs the manifest's package path and answers whether it names a regular file; without a
// manifest or such a file, shows the critical box of the case titled `title` and answers false.
bool updatePackageFound(MANIFEST_DATA* manifest, QWidget* parent, const QString& title);

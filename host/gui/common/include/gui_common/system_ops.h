// Setup actions of the system screens: one command to the host, then the working copies
// brought in line with what the host holds. GUI thread only; no message is shown here.
//
// The setup name follows the command keyword as it is (normally "1" to "5"); a name that
// would end the command is refused before anything is sent.
#pragma once

#include <QString>

class EventHandler;
class QWidget;
struct MANIFEST_DATA;

// Recalls the factory setup "0" and, whatever the host answered, copies every shared record
// over its working copy, selects channel 0 and gives `parent` the focus.
void doPreset(EventHandler* handler, QWidget* parent, int channelCount);
// Recalls a setup; on success as doPreset after it. False, with nothing changed, on failure.
bool doRecall(EventHandler* handler, QWidget* parent, int channelCount, const QString& name);
// Stores or erases a setup; on success `parent` takes the focus. The working copies stay.
bool doStore(EventHandler* handler, QWidget* parent, const QString& name);
bool doErase(EventHandler* handler, QWidget* parent, const QString& name);

// Hands a module software package to the host service: copies the manifest's package into the
// module upgrade folder, then asks the host to push it to the modules (it reboots afterwards).
// Each failure shows its critical box on `parent` and answers false; true once the host
// accepted. The copy reaches its final name only whole, so the host never takes a partial one.
bool doZRXUpdate(MANIFEST_DATA* manifest, QWidget* parent, EventHandler* handler);

// Sends the manifest's signed FPGA image, without its trailer, to every channel's module and
// shows the progress dialog, then a box with the outcome. Each refusal before sending shows
// its critical box. True only when every module finished its burn.
bool doFpgaUpdate(MANIFEST_DATA* manifest, QWidget* parent, EventHandler* handler);

// Installs a host firmware package on this host: unpacks the manifest's package into the
// scratch folder "/tmpfw" of the user's home and carries out its components on a worker thread
// while a wait box shows. A failure shows "Upgrade failed. Error code: <code>" on `parent`.
// True when the installation reported 0.
bool doFWUpdate(MANIFEST_DATA* manifest, QWidget* parent);

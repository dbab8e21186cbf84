/*
 * Screen actions for preset, recall, store and erase. Each does nothing, or returns false, when
 * the handler is null, and each puts the focus back on the parent afterwards. Preset and recall
 * reload every channel's working copy and select channel 0 again. Store and erase only report
 * whether the handler accepted the name, meaning it returned zero.
 */
#include "gui_common/system_ops.h"

#include "gui_common/handlerscpi.h"

#include <QWidget>

namespace {

void takeFocus(QWidget* parent)
{
    if (parent) parent->setFocus(Qt::OtherFocusReason);
}

// The working copies from the shared records, channel 0 selected.
void resynchronise(EventHandler& handler, QWidget* parent, int channelCount)
{
    // Every channel below channelCount reverts to its shared record; with a count of zero no
    // channel is touched.
    for (int channel = 0; channel < channelCount; ++channel) handler.revert_preset(channel);
    handler.currentChannel = 0;
    takeFocus(parent);
}

}  // namespace

void doPreset(EventHandler* handler, QWidget* parent, int channelCount)
{
    if (!handler) return;
    // Preset recalls the path "0". Its result is ignored, so the resynchronisation always runs.
    handler->setRecallPath("0");
    resynchronise(*handler, parent, channelCount);
}

bool doRecall(EventHandler* handler, QWidget* parent, int channelCount, const QString& name)
{
    if (!handler || handler->setRecallPath(name.toStdString()) != 0) return false;
    resynchronise(*handler, parent, channelCount);
    return true;
}

bool doStore(EventHandler* handler, QWidget* parent, const QString& name)
{
    if (!handler || handler->setStorePath(name.toStdString()) != 0) return false;
    takeFocus(parent);
    return true;
}

bool doErase(EventHandler* handler, QWidget* parent, const QString& name)
{
    if (!handler || handler->setClearPath(name.toStdString()) != 0) return false;
    takeFocus(parent);
    return true;
}

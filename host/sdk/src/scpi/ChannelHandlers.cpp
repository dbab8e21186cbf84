// Channel selection: which module forwarded commands reach and which record the local handlers
// write. Only an installed channel can be selected, so no record write lands outside the
// channel data base.
#include <syslog.h>

#include <cstdio>

#include "LocalHandler.h"
#include "datakavri/kavri_element.h"
#include "instrument_sdk/HostChoices.h"
#include "instrument_sdk/ScpiHandlers.h"
#include "sim_env/sim_env.h"

using namespace OrvakElec::Kavri;

namespace {

using host_choices::kChannels;

// Exactly the selected channel's record carries the mark 1.
void markSelection(Scpi_Kavrix& kavrix)
{
    const int selected = kavrix.getSelectedChannel();
    for (int ch = 1; ch <= kavrix.getNumberofChannels(); ++ch)
        handler::writeRecord(&kavrix, ch, LDT_CHAN_ENA, ch == selected ? "1" : "0");
}

}  // namespace

scpi_result_t KavriX_setChannel(scpi_t* context)
{
    int32_t channel = 0;
    if (!SCPI_ParamChoice(context, kChannels, &channel, true))
        return handler::parameterFailed(context, __func__, 0, handler::kChannelParameter);
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    Scpi_Kavrix* kavrix = handler::manager(context);
    if (kavrix == nullptr) return SCPI_RES_ERR;
    if (channel > kavrix->getNumberofChannels()) {
        SCPI_ErrorPushEx(context, SCPI_ERROR_DATA_OUT_OF_RANGE, "Param 0", 7);
        kavri::syslogMirror(LOG_ERR, "%s: channel %d is not installed (%d modules)", __func__, int(channel),
                            kavrix->getNumberofChannels());
        return SCPI_RES_ERR;
    }
    kavrix->setSelectedChannel(channel);
    markSelection(*kavrix);
    return SCPI_RES_OK;
}

scpi_result_t KavriX_getChannel(scpi_t* context)
{
    if (!handler::noParameterLeft(context, __func__)) return SCPI_RES_ERR;
    Scpi_Kavrix* kavrix = handler::manager(context);
    if (kavrix == nullptr) return SCPI_RES_ERR;
    char text[handler::kTextSize];
    std::snprintf(text, sizeof text, "%d", kavrix->getSelectedChannel());
    if (!handler::replyText(context, __func__, text)) return SCPI_RES_ERR;
    markSelection(*kavrix);
    return SCPI_RES_OK;
}
